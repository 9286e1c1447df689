/*
 * Starts a program in a child process with its output (and, if asked, its standard error) on a
 * nonblocking pipe and its standard input on a pipe or /dev/null, then lets a test read that
 * output line by line and wait on the child, each wait with a deadline. Read drains the pipe into
 * buf_ and moves each whole line into lines_. ReadLine, Lines, Output and ReadAll all call Read
 * first, and nextLine_ marks how far ReadLine has got. running() reaps the child once and keeps
 * its status in status_, which Wait and Stop rely on. The free functions poll /proc until a
 * condition holds or a limit passes.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace testing_process {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return;
  int out[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return;
  // An input pipe exists when there is data to write or the test wants to keep writing; otherwise
  // the child reads /dev/null.
  const bool inputPipe = options.input.has_value() || options.keepInput;
  if (inputPipe && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  // Everything the child needs is built before it exists.
  std::vector<std::string> env;
  // When options.display is set, the inherited DISPLAY entry is dropped, so an empty display
  // leaves the child with none rather than ours.
  for (char** e = environ; *e; ++e)
    if (!options.display || std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  if (options.display && !options.display->empty()) env.push_back("DISPLAY=" + *options.display);
  std::vector<char*> envp, args;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // execve wants non-const char pointers, so argv is copied into strings this scope owns.
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const bool withStderr = options.withStderr;
  const pid_t parent = getpid();
  // vfork: no copy of our pages, so a measurement in this process does not
  // pay for the child's start.
  const pid_t pid = vfork();
  if (pid == 0) {
    // Children end with the test, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; the child
    // exits with 127 instead of living on.
    if (getppid() != parent) _exit(127);
    // The pipes are O_CLOEXEC, so after execve only these dup2 copies on 0, 1 and 2 stay open in
    // the program.
    dup2(out[1], 1);
    if (withStderr) dup2(out[1], 2);
    dup2(inputPipe ? in[0] : devnull, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's ends, so the output pipe reads end of file once the child's
  // copies are gone.
  if (devnull >= 0) close(devnull);
  close(out[1]);
  if (inputPipe) close(in[0]);
  // On vfork failure pid_ stays -1, which pid() reports as not started.
  if (pid < 0) {
    close(out[0]);
    if (inputPipe) close(in[1]);
    return;
  }
  pid_ = pid;
  out_ = out[0];
  in_ = inputPipe ? in[1] : -1;
  // Nonblocking, so Read takes what is there and returns at EAGAIN instead of blocking.
  fcntl(out_, F_SETFL, O_NONBLOCK);
  // Written whole before the constructor returns, then closed so the child sees end of file; a
  // failing write stops early.
  if (options.input) {
    const std::string& data = *options.input;
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(in_, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    CloseInput();
  }
}

namespace {
std::vector<std::string> Prepended(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return args;
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> args, const Options& options)
    : ChildProcess(Prepended(program, std::move(args)), options) {}

ChildProcess ChildProcess::Run(const std::vector<std::string>& argv, const std::string& display,
                               const std::string* input) {
  Options options;
  options.display = display;
  if (input) options.input = *input;
  return ChildProcess(argv, options);
}

ChildProcess::~ChildProcess() { Stop(); }

// The members start at their defaults (-1 handles), so the Stop in the assignment has nothing to
// end.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this == &o) return *this;
  // Any child this object still owns is ended and reaped before it takes the other's.
  Stop();
  // exchange leaves the source with -1 handles, so its destructor's Stop leaves the moved child
  // alone.
  pid_ = std::exchange(o.pid_, -1);
  in_ = std::exchange(o.in_, -1);
  out_ = std::exchange(o.out_, -1);
  ended_ = o.ended_;
  buf_ = std::move(o.buf_);
  lines_ = std::move(o.lines_);
  nextLine_ = o.nextLine_;
  status_ = o.status_;
  return *this;
}

bool ChildProcess::running() {
  // A status other than -1 means the child was already reaped, so waitpid is not called again.
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// Checks running() every 5 ms; a 2 s limit means at most about 400 checks.
int ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (running()) {
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

void ChildProcess::Stop() {
  CloseInput();
  if (running()) {
    // SIGCONT first, so a stopped child can act on SIGTERM.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    if (Wait(2s) == -1) {
      kill(pid_, SIGKILL);
      Wait(2s);
    }
  }
  // What is left in the pipe is read before closing, so Lines and Output still return it after
  // Stop.
  if (out_ >= 0) {
    Read();
    close(out_);
  }
  out_ = -1;
  pid_ = -1;
}

bool ChildProcess::WriteInput(const std::string& text) {
  std::size_t done = 0;
  while (in_ >= 0 && done < text.size()) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried; any other error, or writing nothing, ends with
    // false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == text.size();
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool ChildProcess::Read() {
  if (out_ < 0) return false;
  char buffer[4096];
  for (;;) {
    // Reads until EAGAIN (n < 0) or end of file (n == 0).
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n > 0) {
      buf_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) ended_ = true;
    break;
  }
  std::size_t newline;
  // E.g. buf_ "a\nb" gives the line "a" and keeps "b" until its newline comes.
  while ((newline = buf_.find('\n')) != std::string::npos) {
    lines_.push_back(buf_.substr(0, newline));
    buf_.erase(0, newline + 1);
  }
  return !ended_;
}

bool ChildProcess::AwaitOutput(Clock::time_point until) {
  const auto now = Clock::now();
  // False tells the caller to stop waiting: no pipe, output ended, or deadline passed.
  if (out_ < 0 || ended_ || now >= until) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  pollfd p{out_, POLLIN, 0};
  // Waits at most 101 ms per call, so callers check the deadline often; the +1 keeps the timeout
  // above zero when less than a millisecond is left. With 30 ms left it polls for 31 ms.
  poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)) + 1);
  return true;
}

const std::vector<std::string>& ChildProcess::Lines() {
  Read();
  return lines_;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    Read();
    // lines_ keeps every line for Lines(); nextLine_ only moves past the ones ReadLine returned.
    if (nextLine_ < lines_.size()) return lines_[nextLine_++];
    if (!AwaitOutput(until)) return std::string();
  }
}

std::string ChildProcess::Output() {
  Read();
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  // The unfinished last line gets no newline added.
  return all + buf_;
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  // Stops once Read sees end of file or AwaitOutput sees the deadline.
  while (Read() && AwaitOutput(until)) {
  }
  return Output();
}

// done() is checked before the first sleep, so a condition that already holds returns at once.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    unsigned long long mask = 0;
    // SigCgt is a hex mask in which bit n-1 stands for signal n; SIGTERM (15) is bit 14, 0x4000.
    if (std::sscanf(line.c_str(), "SigCgt: %llx", &mask) == 1) return (mask >> (signal - 1)) & 1;
  }
  return false;
}

bool WaitUntilRunning(ChildProcess& program, std::chrono::milliseconds limit) {
  auto started = [&] {
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
      if (!CatchesSignal(program.pid(), signal)) return false;
    return true;
  };
  // Ending early when the child ended; the final running() turns that case into false.
  return WaitUntil([&] { return started() || !program.running(); }, limit) && program.running();
}

bool WaitUntilIdle(ChildProcess& program, std::chrono::milliseconds limit) {
  // The task whose id is the process id is its main thread.
  const std::string task = "/proc/" + std::to_string(program.pid()) + "/task/" + std::to_string(program.pid());
  // The voluntary switches of a thread asleep in poll, or -1.
  auto sleepInPoll = [&]() -> long {
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    // The state letter follows the last ')', searched from the end because the command name may
    // contain ')'; "S" is an interruptible sleep.
    if (end == std::string::npos || line.compare(end, 3, ") S") != 0) return -1;
    std::ifstream wchan(task + "/wchan");
    std::string where;
    std::getline(wchan, where);
    // wchan names the kernel function the thread sleeps in.
    if (where.find("poll") == std::string::npos) return -1;
    std::ifstream status(task + "/status");
    for (std::string field; std::getline(status, field);) {
      long switches = 0;
      if (std::sscanf(field.c_str(), "voluntary_ctxt_switches: %ld", &switches) == 1) return switches;
    }
    return -1;
  };
  long asleep = -1;
  auto since = Clock::now();
  return WaitUntil(
             [&] {
               const long now = sleepInPoll();
               // Not in a poll sleep, or a changed switch count (it woke in between), restarts the
               // 100 ms clock.
               if (now < 0 || now != asleep) {
                 asleep = now;
                 since = Clock::now();
                 // An ended child stops the wait, and the final running() turns that into false.
                 return !program.running();
               }
               // The same count seen at 0 ms and again after 100 ms means one unbroken sleep, so
               // this returns true.
               return Clock::now() - since >= 100ms;
             },
             limit) &&
         program.running();
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return std::filesystem::exists(file); }, limit);
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  // Reads the whole file as bytes; empty when it cannot be opened.
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_process
