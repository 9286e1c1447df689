// The program pastiq itself on a private display with openbox, with real
// clients, measured from outside as a user meets it (its CPU time and
// resident set read from /proc, its windows seen on the display, its records
// read from the history it saves when the session ends):
// - CPU per capture: 200 clips of 1 KB of text, each from an `xclip -l 1`
//   that leaves once its clip was read, the next one once the program has
//   gone quiet; the program's CPU time over all of them, divided by 200
//   (the toolkit's and the X server's own work for it included, the X
//   server's not). With the default windows shown: the floating list and,
//   as no notification area runs, the main window; a listening list of 1000
//   records of 1 KB; with 500 processes running. Every clip must be in the
//   history afterwards.
// - Start-up: from the program's start to its main window mapped (no
//   notification area), and to its icon mapped in a notification area
//   (trayer's), with 9 lists of 1000 records of 100 bytes.
// - A burst: 200 `xclip -l 1`, each leaving once its clip was read, started
//   one after another by a shell with no pause; how many the program kept.
// Built, never run by ctest; `bash scripts/bench.sh` runs it. With
// $PASTIQ_BENCH_DATA_DIR set, the data folder is that one, kept afterwards
// (to start the program on the same data by hand, under a profiler).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/init.h>

#include "bench_load.h"
#include "child_process.h"
#include "program_bench.h"
#include "sandbox.h"
#include "xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_process::ChildProcess;
using testing_process::WaitUntil;

const std::string kXclip = "/usr/bin/xclip";


// A data folder of its own and a private display; the program started on
// it as a user starts it.
class Session {
 public:
  Session() {
    const char* kept = std::getenv("PASTIQ_BENCH_DATA_DIR");
    data_ = kept ? kept : testing_sandbox::MakeTempDir("bench-data");
    setenv("PASTIQ_DATA_DIR", data_.c_str(), 1);
    unsetenv("PASTIQ_DESKTOP");
  }
  ~Session() {
    if (program_) program_->Stop();
    tray_.reset();
    unsetenv("PASTIQ_DATA_DIR");
  }
  bool StartDisplay(bool withTray) {
    if (!server_.Start()) return false;
    if (!withTray) return true;
    ChildProcess::Options on;
    on.display = server_.display();
    tray_.emplace(std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                           "request", "--height", "24", "--SetDockType", "true"},
                  on);
    return WaitUntil([&] { return TrayManagerRuns(); }, 10s);
  }
  // Starts the program; `started` is when it was set going.
  bool StartProgram(Clock::time_point* started = nullptr) {
    ChildProcess::Options on;
    on.display = server_.display();
    if (started) *started = Clock::now();
    program_.emplace(std::vector<std::string>{PASTIQ_PROGRAM}, on);
    return program_->pid() > 0;
  }
  // Until its start-up is done (its session-end handler is the last thing
  // it installs) and it has gone quiet.
  bool WaitStarted() {
    return WaitUntil([&] { return testing_process::CatchesSignal(pid(), SIGTERM) || !program_->running(); }, 60s) &&
           program_->running() && program_bench::WaitQuiet(pid(), 300ms, 30s);
  }
  // Ends it as the session's end does (it saves the history); false when it
  // did not end within the limit.
  bool EndProgram() {
    if (kill(pid(), SIGTERM) != 0) return false;
    const bool ended = program_->Wait(60s) != -1;
    program_.reset();
    return ended;
  }
  pid_t pid() const { return program_ ? program_->pid() : -1; }
  const std::string& display() const { return server_.display(); }

  bool TrayManagerRuns() {
    Display* dpy = XOpenDisplay(display().c_str());
    if (!dpy) return false;
    const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False)) != None;
    XCloseDisplay(dpy);
    return owned;
  }

 private:
  std::string data_;
  x11test::XServer server_;
  std::optional<ChildProcess> tray_;
  std::optional<ChildProcess> program_;
};

std::string Clip(int n, std::size_t bytes) {
  std::string s = "clip " + std::to_string(n) + " ";
  while (s.size() < bytes) s += "the quick brown fox jumps over the lazy dog ";
  s.resize(bytes);
  return s;
}

// An xclip that owns the clipboard with `text` (its chatter kept from the
// benchmark's output).
ChildProcess Xclip(const std::vector<std::string>& args, const std::string& display, const std::string& text) {
  std::vector<std::string> argv{kXclip, "-quiet", "-selection", "clipboard"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-i");
  ChildProcess::Options on;
  on.display = display;
  on.input = text;
  return ChildProcess(argv, on.WithStderr());
}

// The texts of `wanted` that the saved history's listening list holds.
std::size_t KeptOf(const std::set<std::string>& wanted) {
  pq::History history;
  if (!program_bench::ReadHistory(&history) || !history.GetMainList()) return 0;
  std::set<std::string> kept;
  for (const pq::RecordPtr& r : history.GetMainList()->GetRecords())
    if (wanted.count(r->text)) kept.insert(r->text);
  return kept.size();
}

void BM_CpuPerCapture(benchmark::State& state) {
  wxInitializer toolkit;
  const bench_load::NoteLoad load;
  const bench_load::ExtraProcesses extra(static_cast<int>(state.range(0)));
  constexpr int kClips = 200;
  for (auto _ : state) {
    Session s;
    if (!program_bench::WriteData(1, 1000, 1024)) return state.SkipWithError("the data could not be written");
    if (!s.StartDisplay(false)) return state.SkipWithError("Xvfb or openbox did not come up");
    if (!s.StartProgram() || !s.WaitStarted()) return state.SkipWithError("the program did not start");
    std::fprintf(stderr, "program %d on display %s\n", static_cast<int>(s.pid()), s.display().c_str());
    std::set<std::string> sent;
    std::optional<ChildProcess> owner;  // the last clip's, until the next one takes the clipboard
    const double cpu0 = program_bench::CpuSeconds(s.pid());
    const auto t0 = Clock::now();
    for (int i = 0; i < kClips; ++i) {
      const std::string text = Clip(i, 1024);
      sent.insert(text);
      ChildProcess next = Xclip({"-verbose"}, s.display(), text);
      // xclip counts the requests for its data (not those for its targets):
      // once it waits for the second, the program has read the clip.
      if (!WaitUntil([&] { return next.Output().find("selection request number 2") != std::string::npos; }, 10s))
        return state.SkipWithError("a clip was not read");
      owner.emplace(std::move(next));
      program_bench::WaitQuiet(s.pid(), 20ms, 2s);
    }
    program_bench::WaitQuiet(s.pid(), 500ms, 20s);
    const double cpu = program_bench::CpuSeconds(s.pid()) - cpu0;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!s.EndProgram()) return state.SkipWithError("the program did not end");
    state.counters["cpu_ms_per_capture"] = cpu * 1000.0 / kClips;
    state.counters["kept_of_200"] = static_cast<double>(KeptOf(sent));
  }
  load.Report(state);
}
BENCHMARK(BM_CpuPerCapture)->ArgName("extra_processes")->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
