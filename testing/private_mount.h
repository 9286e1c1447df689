#pragma once
// A file system that tests can fill or make read-only, whoever runs them
// (root ignores permissions): a small tmpfs mounted in mount and user
// namespaces of a child process's own, so nothing outside it changes. Where
// the machine gives no such namespaces, tests fall back to
// cmn::SimulateFileSystemError.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testing_mount {

// Whether this machine lets an unprivileged process make the namespaces.
bool PrivateMountsWork();

// Runs `body` in a child process that sees a fresh tmpfs of `bytes` on the
// existing folder `dir`; the child ends with what `body` returns. Returns
// that, or -1 when the child could not mount (PrivateMountsWork false).
// Failures inside `body` must be reported through its result (and standard
// error): the test's assertions do not reach the parent.
int InPrivateTmpfs(const std::string& dir, std::size_t bytes, const std::function<int()>& body);
// Inside `body`: makes the tmpfs on `dir` read-only from now on.
bool MakeReadOnly(const std::string& dir);

// The command line that runs `argv` the same way, for a program started as a
// child process: ["unshare", "-rm", "sh", "-c", script, ...]. The script
// mounts the tmpfs, runs `setup` (a shell command, may be empty), then the
// program, then `after` (the program's exit status in $status); its output
// is the child's.
std::vector<std::string> CommandInPrivateTmpfs(const std::string& dir, std::size_t bytes, const std::string& setup,
                                               const std::vector<std::string>& argv, const std::string& after);

}  // namespace testing_mount
