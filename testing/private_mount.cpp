/*
 * Gives a child process a tmpfs that only it sees. The child unshares user and mount namespaces,
 * maps itself to root inside them, makes every mount private and mounts tmpfs on the folder.
 * InPrivateTmpfs does this after a fork and then runs a function. CommandInPrivateTmpfs writes the
 * same steps as a shell script run under unshare, for a program started as a child process.
 * PrivateMountsWork tries it once per process and keeps the answer.
 */
#include "private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_mount {
namespace {

bool WriteTo(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In a fresh single-threaded child: namespaces of its own, then the tmpfs.
bool Mount(const std::string& dir, std::size_t bytes) {
  // Read before unshare, since inside the new namespace they stay unmapped until the maps are
  // written.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // gid_map can only be written by an unprivileged process after setgroups is denied; this write's
  // result is not checked.
  WriteTo("/proc/self/setgroups", "deny");
  // Maps root in the namespace to our own id, one id wide: uid 1000 gives "0 1000 1".
  if (!WriteTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
  if (!WriteTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
  // Private propagation keeps the tmpfs out of the parent's mount namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  // Each ' becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool PrivateMountsWork() {
  // A function-local static, so the probe runs once per process.
  static const int works = [] {
    char dir[] = "/tmp/pastiq-mount-XXXXXX";
    if (!::mkdtemp(dir)) return 0;
    // The body returns 0, so 0 means the mount worked and -1 that it failed.
    const int result = InPrivateTmpfs(dir, 4096, [] { return 0; });
    ::rmdir(dir);
    return result == 0 ? 1 : 0;
  }();
  return works == 1;
}

int InPrivateTmpfs(const std::string& dir, std::size_t bytes, const std::function<int()>& body) {
  // Flushed before fork, so buffered stdio output is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!Mount(dir, bytes)) ::_exit(255);
    const int result = body();
    // _exit skips stdio's flush, so it is done here.
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  // A child killed by a signal gives 254. Mount's failure exits 255, which becomes -1. Only the
  // low 8 bits of body's result survive, so 256 reads as 0.
  if (!WIFEXITED(status)) return 254;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

bool MakeReadOnly(const std::string& dir) {
  return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::vector<std::string> CommandInPrivateTmpfs(const std::string& dir, std::size_t bytes, const std::string& setup,
                                               const std::vector<std::string>& argv, const std::string& after) {
  std::string program;
  for (const std::string& arg : argv) program += (program.empty() ? "" : " ") + Quoted(arg);
  // A mount failure exits 97. `after` runs whatever the program returned, and the script then
  // exits with the program's status.
  const std::string script = "mount --make-rprivate / && mount -t tmpfs -o size=" + std::to_string(bytes) +
                             " tmpfs " + Quoted(dir) + " || exit 97\n" + (setup.empty() ? "" : setup + "\n") +
                             program + "\nstatus=$?\n" + after + "\nexit $status\n";
  // unshare -r maps the caller to root, and -m gives the shell its own mount namespace.
  return {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script};
}

}  // namespace testing_mount
