/*
 * Checks the platform's reading of /proc: the sorted process id list, one process's parent, thread
 * count and executable path, its mapped modules in order, and which process holds a Unix socket
 * connected to a server. Each test sets up what it checks in a live process (an extra thread, a
 * forked child renamed or running a copied executable, sockets handed down through forks) and
 * reads it through the platform functions. Children are killed and reaped before the checks on
 * what was read, so a failing assertion that returns early leaves no process behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "sandbox.h"

namespace {

// Byte for wide character: right only for ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(ProcFs, OurOwnProcessIsListedAndItsDetailsAreReadOnRequest) {
  std::vector<DWORD> ids = platform::ProcFsProcessIds();
  // The ids come sorted ascending, and this process is among them.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(getpid())), ids.end());

  // Field 20 counts a second thread only while it lives: it waits until
  // the details are read.
  std::promise<void> readDone;
  std::thread second([done = readDone.get_future()]() mutable { done.wait(); });
  platform::ProcessInfo me;
  bool read = platform::ProcFsProcessDetails(static_cast<DWORD>(getpid()), &me);
  readDone.set_value();
  second.join();
  ASSERT_TRUE(read);
  EXPECT_EQ(me.pid, static_cast<DWORD>(getpid()));
  EXPECT_EQ(me.parentPid, static_cast<DWORD>(getppid()));
  // At least the main thread and the one still waiting.
  EXPECT_GE(me.threadCount, 2u);
  char buf[4096];
  // readlink does not add a terminating null; its count n gives the length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(me.exePath, Widen(std::string(buf, static_cast<std::size_t>(n))));

  platform::ProcessInfo gone;
  // An id with no process gives false.
  EXPECT_FALSE(platform::ProcFsProcessDetails(0x7FFFFFF0, &gone));
}

TEST(ProcFs, ANameWithSpacesAndParenthesesDoesNotShiftTheFields) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // /proc/<pid>/stat shows the name in parentheses; this one holds ") " and digits, so a parser
    // that ends the name at its first ')' would read the wrong fields. The child then waits until
    // it is killed.
    prctl(PR_SET_NAME, "a) 7 8 (b", 0, 0, 0);
    pause();
    _exit(0);
  }
  platform::ProcessInfo info;
  bool renamed = false;
  // Up to 500 tries 2 ms apart, until comm shows the new name.
  for (int i = 0; i < 500 && !renamed; ++i) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    renamed = std::getline(comm, name) && name == "a) 7 8 (b";
    if (!renamed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bool read = platform::ProcFsProcessDetails(static_cast<DWORD>(child), &info);
  // Killed and reaped before the assertions, so a failure leaves no child.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(renamed);
  ASSERT_TRUE(read);
  EXPECT_EQ(info.parentPid, static_cast<DWORD>(getpid()));
  // A forked child has only the thread that called fork.
  EXPECT_EQ(info.threadCount, 1u);
}

TEST(ProcFs, TheExecutableModuleComesFirstAndIsMarked) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  ASSERT_GT(n, 0);
  std::string exe(buf, static_cast<std::size_t>(n));
  std::vector<platform::ModuleInfo> mods;
  ASSERT_TRUE(platform::ProcFsModules(static_cast<DWORD>(getpid()), &mods));
  ASSERT_GE(mods.size(), 2u);
  // The first module is the executable itself.
  EXPECT_EQ(mods[0].path, Widen(exe)) << "plain ASCII test path";
  EXPECT_TRUE(mods[0].isExecutable);
  EXPECT_GT(mods[0].base, 0u);
  // No module after the first is marked executable.
  EXPECT_TRUE(std::none_of(mods.begin() + 1, mods.end(), [](auto& m) { return m.isExecutable; }));
  bool platformLib = std::any_of(mods.begin(), mods.end(), [](auto& m) {
    // The platform library this test links is among the mappings.
    return m.path.find(L"libpastiqplatform.so") != std::wstring::npos;
  });
  EXPECT_TRUE(platformLib);
  EXPECT_FALSE(platform::ProcFsModules(0x7FFFFFF0, &mods));
}

// A path's bytes that are no UTF-8 (here the encoding of a lone surrogate,
// which a file name may hold) come out as U+FFFD, never as a surrogate.
TEST(ProcFs, APathThatIsNoUtf8ComesOutWithReplacementCharacters) {
  const std::filesystem::path exe =
      std::filesystem::path(testing_sandbox::MakeTempDir("exe")) / std::string("sl\xED\xA0\x80" "eep");
  // A copy of sleep under the awkward name, made runnable by its owner.
  std::filesystem::copy_file("/bin/sleep", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit status 127 if the exec fails.
    execl(exe.c_str(), "sleeper", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  platform::ProcessInfo info;
  bool started = false;
  // Polls until the details show the copied executable, that is, until the exec has happened.
  for (int i = 0; i < 1000 && !started; ++i) {
    started = platform::ProcFsProcessDetails(static_cast<DWORD>(child), &info) &&
              info.exePath.find(L"eep") != std::wstring::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(started) << "the copy of sleep did not start";
  // The bad bytes right after "sl" became at least one U+FFFD.
  EXPECT_NE(info.exePath.find(L"sl\uFFFD"), std::wstring::npos);
  EXPECT_TRUE(std::none_of(info.exePath.begin(), info.exePath.end(),
                           [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }));
}

// A local server with our connection to it: a client that connected and
// then forked, leaving the connection to its child as it ended, is found
// through its child, which holds the connection now.
TEST(ProcFs, AConnectionLeftToAForkedChildIsFoundInTheChild) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "pastiq-test-" + std::to_string(getpid());
  // The leading zero byte in sun_path makes the address abstract, with no file on disk.
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: no file
  // The length counts only the bytes used, since an abstract name has no terminating null.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(server, 4), 0);
  const int ours = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(ours, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The server's end of our connection.
  const int ourEnd = accept(server, nullptr, nullptr);

  // Nobody else is connected yet.
  EXPECT_TRUE(platform::ProcFsServerClientSockets(ours).empty());

  // The heir is ours to reap once its parent has gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The client sends the heir's pid back through this pipe.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    const int mine = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(mine, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
    // The heir inherits the connected socket, and keeps it after its parent exits.
    const pid_t heir = fork();
    if (heir == 0) {
      pause();
      _exit(0);
    }
    const int heirPid = heir;
    if (write(report[1], &heirPid, sizeof heirPid) != sizeof heirPid) _exit(1);
    _exit(0);  // the parent leaves; its child keeps the connection
  }
  int heir = 0;
  ASSERT_EQ(read(report[0], &heir, sizeof heir), static_cast<ssize_t>(sizeof heir));
  // Reaping the client leaves the heir reparented to us, the subreaper.
  waitpid(client, nullptr, 0);
  // The heir's connection is still waiting in the listen queue, so accept takes it now.
  const int theirEnd = accept(server, nullptr, nullptr);

  const std::set<unsigned> clients = platform::ProcFsServerClientSockets(ours);
  // Only the heir should hold the client socket found; we hold our own client and the server's
  // ends.
  const bool heirHolds = platform::ProcFsHoldsSocket(static_cast<DWORD>(heir), clients);
  const bool weHold = platform::ProcFsHoldsSocket(static_cast<DWORD>(getpid()), clients);
  // Reparented to us: its parent has gone.
  const std::vector<DWORD> ours2 = platform::ProcFsChildren(static_cast<DWORD>(getpid()));
  // Killed, reaped and the subreaper flag cleared before the checks, so a failure leaves nothing
  // behind.
  kill(heir, SIGKILL);
  waitpid(heir, nullptr, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  EXPECT_EQ(clients.size(), 1u);
  EXPECT_TRUE(heirHolds) << "the child holds the connection its parent made";
  EXPECT_FALSE(weHold) << "the server's ends are ours, not the client's";
  EXPECT_NE(std::find(ours2.begin(), ours2.end(), static_cast<DWORD>(heir)), ours2.end());
  for (int fd : {theirEnd, ourEnd, ours, server, report[0], report[1]}) close(fd);
}

}  // namespace
