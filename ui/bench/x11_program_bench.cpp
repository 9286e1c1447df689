// The program pastiq itself on a private display with openbox, with real
// clients, measured from outside as a user meets it (its CPU time and
// resident set read from /proc, its windows seen on the display, its records
// read from the history it saves when the session ends). Each result carries
// the load it ran under (load_avg, processes).
// - CPU per capture: 200 clips of 1 KB of text, each from an xclip that owns
//   the clipboard until the next one takes it, the next one once the
//   program has read the clip and gone quiet; the program's CPU time over
//   all of them, divided by 200 (the X server's own work not counted). A
//   listening list of 1000 records of 1 KB; with 500 processes more
//   running. Every clip must be in the history afterwards. Argument
//   "windows": 2, the default windows shown (the floating list and, as no
//   notification area runs, the main window); 1, the floating list alone
//   (the icon in trayer's notification area); 0, no window (what the
//   capture itself costs).
// - Start-up: from the program's start to its main window mapped (no
//   notification area), and to its icon viewable in a notification area
//   (trayer's), with 9 lists of 1000 records of 100 bytes; first, median and
//   worst of 10 starts, and the CPU time it had used by then.
// - Memory with every window built: its resident set (VmRSS, as `ps` shows
//   it; Pss; its private part) with 1000 records of 1 KB once the main window
//   (the icon's menu), the menu window (a left click on the icon), the popup
//   list (Super+V over another client's text field, then Escape) and the
//   floating list (shown at start) were each shown; and its CPU time over
//   30 s idle after.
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
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "bench_load.h"
#include "child_process.h"
#include "program_bench.h"
#include "sandbox.h"
#include "x11_clients.h"
#include "x11_our_window.h"
#include "x11_tray.h"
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
    tray_.emplace(x11ui::StartTray(server_.display()));
    return WaitUntil([&] { return x11ui::TrayManagerRuns(server_.display()); }, 10s);
  }
  // Starts the program; `started` is when it was set going.
  bool StartProgram(Clock::time_point* started = nullptr) {
    program_.reset();
    ChildProcess::Options on;
    on.display = server_.display();
    if (started) *started = Clock::now();
    program_.emplace(std::vector<std::string>{PASTIQ_PROGRAM}, on);
    return program_->pid() > 0;
  }
  // The data (`lists` lists of `records` records of `bytes`; the floating
  // list hidden unless `floatingShown`), the display (with a notification
  // area when `tray`) and the program started on them;
  // false, saying why, when any did not come up.
  bool Start(int lists, int records, std::size_t bytes, bool tray, const char** why, bool floatingShown = true) {
    *why = "the data could not be written";
    if (!program_bench::WriteData(lists, records, bytes)) return false;
    if (!floatingShown) {
      AppConfig settings;
      settings.options.Set(OPT_FLOATING_SHOWN, false);
      if (!settings.SaveFile(AppConfig::GetFilePath(), ArchiveInfo(APP_VERSION_CODE, 1))) return false;
    }
    *why = "Xvfb, openbox or trayer did not come up";
    if (!StartDisplay(tray)) return false;
    *why = "the program did not start";
    return StartProgram() && WaitStarted();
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
  ChildProcess& program() { return *program_; }
  const std::string& display() const { return server_.display(); }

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

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv{x11ui::kXdotool};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess client(argv, x11ui::On(display));
  return client.Wait(10s) == 0;
}

void BM_CpuPerCapture(benchmark::State& state) {
  wxInitializer toolkit;
  const bench_load::NoteLoad load;
  const bench_load::ExtraProcesses extra(static_cast<int>(state.range(0)));
  const int windows = static_cast<int>(state.range(1));
  constexpr int kClips = 200;
  for (auto _ : state) {
    Session s;
    const char* why = nullptr;
    if (!s.Start(1, 1000, 1024, windows < 2, &why, windows >= 1)) return state.SkipWithError(why);
    const std::string cls = x11ui::WindowClassOf(PASTIQ_PROGRAM);
    if (windows < 2 && !WaitUntil([&] { return x11ui::TrayIconCentre(s.display(), cls).first >= 0; }, 20s))
      return state.SkipWithError("the icon never showed");
    if (x11test::OurWindowShown(s.display(), "PastiqFrame") != (windows >= 2) ||
        x11test::OurWindowShown(s.display(), "PastiqFloatingList") != (windows >= 1))
      return state.SkipWithError("not the windows asked for shown");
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
BENCHMARK(BM_CpuPerCapture)
    ->ArgNames({"extra_processes", "windows"})
    ->Args({500, 2})
    ->Args({500, 1})
    ->Args({500, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The milliseconds from `since` until `shown` holds, asked every
// millisecond; -1 when it did not within 30 s.
double MsUntil(Clock::time_point since, const std::function<bool()>& shown) {
  const auto until = since + 30s;
  while (Clock::now() < until) {
    if (shown()) return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

void Report(benchmark::State& state, std::vector<double> ms, const std::string& what) {
  if (ms.empty()) return;
  state.counters[what + "_first_ms"] = ms.front();
  std::sort(ms.begin(), ms.end());
  state.counters[what + "_median_ms"] = ms[ms.size() / 2];
  state.counters[what + "_worst_ms"] = ms.back();
}

// range(0): 0, no notification area (to the main window mapped); 1, trayer's
// (to the icon in it).
void BM_StartUp(benchmark::State& state) {
  wxInitializer toolkit;
  const bench_load::NoteLoad load;
  const bool tray = state.range(0) != 0;
  Session s;
  if (!program_bench::WriteData(9, 1000, 100)) return state.SkipWithError("the data could not be written");
  if (!s.StartDisplay(tray)) return state.SkipWithError("Xvfb, openbox or trayer did not come up");
  Display* dpy = XOpenDisplay(s.display().c_str());
  if (!dpy) return state.SkipWithError("no display");
  // Windows come and go while the tree is walked.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string cls = x11ui::WindowClassOf(PASTIQ_PROGRAM);
  auto shown = [&] {
    return tray ? x11ui::TrayIconCentre(dpy, cls).first >= 0 : x11test::FindOurWindow(dpy, "PastiqFrame").window != 0;
  };
  std::vector<double> ms, cpuMs;
  for (auto _ : state) {
    Clock::time_point started;
    if (!s.StartProgram(&started)) return state.SkipWithError("the program did not start");
    const double took = MsUntil(started, shown);
    if (took < 0) return state.SkipWithError(tray ? "the icon never showed" : "the main window never showed");
    ms.push_back(took);
    // What it took of the processor: the wall time depends much more on
    // what else the machine runs.
    cpuMs.push_back(program_bench::CpuSeconds(s.pid()) * 1000);
    state.SetIterationTime(took / 1000);
    if (!s.WaitStarted() || !s.EndProgram()) return state.SkipWithError("the program did not end");
  }
  XCloseDisplay(dpy);
  Report(state, ms, tray ? "to_icon" : "to_main_window");
  Report(state, cpuMs, "cpu");
  load.Report(state);
}
BENCHMARK(BM_StartUp)->ArgName("tray")->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MemoryWithEveryWindowBuilt(benchmark::State& state) {
  wxInitializer toolkit;
  const bench_load::NoteLoad load;
  for (auto _ : state) {
    Session s;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const char* why = nullptr;
    if (!s.Start(1, 1000, 1024, true, &why)) return state.SkipWithError(why);
    const std::string display = s.display();
    std::pair<int, int> icon{-1, -1};
    if (!WaitUntil([&] { return (icon = x11ui::TrayIconCentre(display, x11ui::WindowClassOf(PASTIQ_PROGRAM))).first >= 0; },
                   20s))
      return state.SkipWithError("the icon never showed");
    const std::string x = std::to_string(icon.first), y = std::to_string(icon.second);
    // The main window, through the icon's menu.
    if (!Xdotool(display, {"mousemove", x, y, "click", "3"}) || !WaitUntil([&] { return x11ui::MenuOpen(display); }, 10s) ||
        !Xdotool(display, {"key", "s"}) || !WaitUntil([&] { return x11test::OurWindowShown(display, "PastiqFrame"); }, 10s))
      return state.SkipWithError("the main window never showed");
    // The menu window, then a click beside it closes it.
    if (!Xdotool(display, {"mousemove", x, y, "click", "1"}) ||
        !WaitUntil([&] { return x11test::OurWindowShown(display, "PastiqMenuWindow"); }, 10s))
      return state.SkipWithError("the menu window never showed");
    Xdotool(display, {"mousemove", "10", "10", "click", "1"});
    if (!WaitUntil([&] { return !x11test::OurWindowShown(display, "PastiqMenuWindow"); }, 10s))
      return state.SkipWithError("the menu window did not close");
    // The popup list, over another client's text field.
    ChildProcess field = ChildProcess::Run({x11test::TestClientPath(), "field"}, display);
    if (!x11test::FocusClient(field, display, 15000)) return state.SkipWithError("the field took no focus");
    if (!Xdotool(display, {"keydown", "super", "key", "v"}) ||
        !WaitUntil([&] { return x11test::OurWindowShown(display, "PastiqPopup"); }, 10s))
      return state.SkipWithError("the popup never showed");
    Xdotool(display, {"key", "Escape", "keyup", "super"});
    if (!WaitUntil([&] { return !x11test::OurWindowShown(display, "PastiqPopup"); }, 10s))
      return state.SkipWithError("the popup did not close");
    if (!x11test::OurWindowShown(display, "PastiqFloatingList")) return state.SkipWithError("the floating list is not shown");
    program_bench::WaitQuiet(s.pid(), 1s, 30s);
    state.counters["VmRSS_MB"] = program_bench::ResidentMb(s.pid());
    state.counters["Pss_MB"] = program_bench::ProportionalMb(s.pid());
    state.counters["private_MB"] = program_bench::PrivateMb(s.pid());
    const double cpu0 = program_bench::CpuSeconds(s.pid());
    std::this_thread::sleep_for(30s);
    state.counters["idle_cpu_s_per_30s"] = program_bench::CpuSeconds(s.pid()) - cpu0;
  }
  load.Report(state);
}
BENCHMARK(BM_MemoryWithEveryWindowBuilt)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BurstOfClientsThatLeaveOnceRead(benchmark::State& state) {
  wxInitializer toolkit;
  const bench_load::NoteLoad load;
  for (auto _ : state) {
    Session s;
    const char* why = nullptr;
    if (!s.Start(1, 1000, 1024, false, &why)) return state.SkipWithError(why);
    ChildProcess shell = ChildProcess::Run(
        {"/bin/sh", "-c",
         "for i in $(seq 1 200); do printf 'burst %s' $i | " + kXclip +
             " -quiet -l 1 -selection clipboard -i 2>/dev/null; done; echo DONE"},
        s.display());
    if (shell.ReadAll(300s).find("DONE") == std::string::npos) return state.SkipWithError("the clients were not all read");
    program_bench::WaitQuiet(s.pid(), 500ms, 20s);
    if (!s.EndProgram()) return state.SkipWithError("the program did not end");
    std::set<std::string> sent;
    for (int i = 1; i <= 200; ++i) sent.insert("burst " + std::to_string(i));
    state.counters["kept_of_200"] = static_cast<double>(KeptOf(sent));
  }
  load.Report(state);
}
BENCHMARK(BM_BurstOfClientsThatLeaveOnceRead)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
