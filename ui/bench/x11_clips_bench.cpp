// The program on a private display with openbox, fed by real clients, and
// measured from outside as a user meets it: the process's own resident set
// and CPU time, and the moment each record reaches its listening list (the
// program is the unattended build, which tells that on standard error).
// - BM_NextClipAfterAnOwnerDies: another client owns the clipboard, is asked
//   for its data and dies without answering; at that moment a third client
//   takes the clipboard. From the death to the third client's clip in the
//   list; median and worst of 30.
// - BM_BurstOfClientsKilledAfter50ms/busy:N: 200 `xclip -i`, each killed
//   50 ms after it starts, the next started at once; how many clips the
//   program kept, with N processes spinning on the CPUs besides whatever the
//   machine runs.
// - BM_Text50MB: 50 MB of text copied with `xclip -i`, then shown in the
//   main window (its row clicked), put back on the clipboard with Copy and
//   read there by
//   `xclip -o` (checked byte for byte), and saved at exit: for each step its
//   time and the program's peak resident set above what it had before the
//   step, as a multiple of the text's size.
// - BM_Picture4000x3000/noise:N: a 4000 x 3000 PNG (screenshot-like, or
//   photographic noise) copied with `xclip -t image/png`, recorded, then
//   shown in the main window; time and peak memory of each.
// The machine's load average comes with every result. Built, never run by
// ctest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <boost/make_shared.hpp>
#include <wx/init.h>

#include "appconfig.h"
#include "appversion.h"
#include "bench_load.h"
#include "bench_pictures.h"
#include "child_process.h"
#include "commands.h"
#include "options.h"
#include "platform/gdi.h"
#include "program_bench.h"
#include "pq/history.h"
#include "sandbox.h"
#include "xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_process::ChildProcess;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One record as the program told it.
struct Arrival {
  Clock::time_point at;
  std::size_t bytes = 0;
  std::string head;
};

// The program on a display of its own with an empty listening list of up to
// 1000 records.
class Program {
 public:
  ~Program() {
    if (program_) program_->Stop();
    unsetenv("PASTIQ_DATA_DIR");
    unsetenv("PASTIQ_TEST_REPORT_RECORDS");
  }

  bool Start(bool pictures, std::string* why) {
    data_ = testing_sandbox::MakeTempDir("bench-data");
    setenv("PASTIQ_DATA_DIR", data_.c_str(), 1);
    setenv("PASTIQ_TEST_REPORT_RECORDS", "1", 1);
    unsetenv("PASTIQ_DESKTOP");
    {
      AppConfig settings;
      settings.options.Set(OPT_RECORD_FORMAT_BASE + 5, pictures);  // bitmaps
      pq::History history;
      history.CreateDefaultLists();
      history.GetMainList()->maxRecords = 1000;
      const ArchiveInfo info(APP_VERSION_CODE, 1);
      try {
        if (!settings.SaveFile(AppConfig::GetFilePath(), info)) return Fail(why, "the settings were not written");
        history.Save(pq::History::GetFilePath(), info);
      } catch (const std::exception&) {
        return Fail(why, "the history was not written");
      }
    }
    if (!server_.Start()) return Fail(why, "Xvfb or openbox did not come up");
    ChildProcess::Options options;
    options.display = server_.display();
    program_.emplace(std::vector<std::string>{PASTIQ_UNATTENDED}, options.KeepInput().WithStderr());
    if (!testing_process::WaitUntil([&] { return testing_process::CatchesSignal(program_->pid(), SIGTERM); }, 60s))
      return Fail(why, "the program did not start");
    // Its clipboard work starts once its loop runs; a settled start shows
    // as a quiet process.
    WaitQuiet(300ms, 20s);
    return true;
  }

  const std::string& display() const { return server_.display(); }
  pid_t pid() const { return program_->pid(); }
  void Command(int id) { program_->WriteInput(std::to_string(id) + "\n"); }

  // The next record the program tells of; false when none comes in time.
  bool NextRecord(Arrival* out, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left <= 0ms) return false;
      const std::string line = program_->ReadLine(left);
      long long ns = 0;
      std::size_t bytes = 0;
      int used = 0;
      if (std::sscanf(line.c_str(), "record %lld %zu %n", &ns, &bytes, &used) < 2) continue;
      out->at = Clock::time_point(std::chrono::nanoseconds(ns));
      out->bytes = bytes;
      out->head = line.substr(static_cast<std::size_t>(used));
      return true;
    }
  }

  // The peak resident set starts again from the present one.
  void ResetPeak() {
    std::ofstream f("/proc/" + std::to_string(pid()) + "/clear_refs");
    f << "5\n";
  }
  // In kB; 0 once the process's memory is gone.
  long PeakKb() { return program_bench::ProcKb(pid(), "status", "VmHWM"); }
  long ResidentKb() { return program_bench::ProcKb(pid(), "status", "VmRSS"); }
  double CpuSeconds() { return program_bench::CpuSeconds(pid()); }

  // Waits until the program has used no CPU for `quiet`; the moment its
  // work stopped, or nothing when it still works after `limit`.
  std::optional<Clock::time_point> WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    Clock::time_point stopped;
    if (!program_bench::WaitQuiet(pid(), quiet, limit, &stopped)) return std::nullopt;
    return stopped;
  }

  // Asks the program to end (it saves first) and follows its peak resident
  // set until its memory is gone; the peak seen, or -1 when it did not end.
  long EndAndFollowPeak(Clock::duration* took) {
    const auto t0 = Clock::now();
    kill(pid(), SIGTERM);
    long peak = -1;
    while (Clock::now() - t0 < 60s) {
      const long now = PeakKb();
      if (now <= 0) break;
      peak = std::max(peak, now);
      std::this_thread::sleep_for(1ms);
    }
    *took = Clock::now() - t0;
    if (program_->Wait(10s) == -1) return -1;
    return peak;
  }

 private:
  static bool Fail(std::string* why, const char* text) {
    *why = text;
    return false;
  }
  std::string data_;
  x11test::XServer server_;
  std::optional<ChildProcess> program_;
};

// A connection of the benchmark's own to the program's display.
class Connection {
 public:
  explicit Connection(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    int error = 0;
    XFixesQueryExtension(dpy_, &fixesEvent_, &error);
    fixesEvent_ += XFixesSelectionNotify;
    XSync(dpy_, False);
  }
  ~Connection() { Close(); }
  bool ok() const { return dpy_ != nullptr; }
  void Close() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }

  // Takes the clipboard; afterwards requests for it queue up here.
  void Take() {
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    XSync(dpy_, False);
  }
  // Waits for a request for the clipboard; false after `limit`.
  bool WaitRequest(std::chrono::milliseconds limit, XSelectionRequestEvent* out = nullptr) {
    return WaitEvent(limit, [&](XEvent& ev) {
      if (ev.type != SelectionRequest) return false;
      if (out) *out = ev.xselectionrequest;
      return true;
    });
  }
  // Answers requests with `text` (and its list of targets) until the
  // clipboard is lost or `stop` is set.
  void Serve(const std::string& text, const std::atomic<bool>& stop) {
    while (!stop) {
      XSelectionRequestEvent req;
      if (!WaitRequest(20ms, &req)) continue;
      Answer(req, text);
    }
  }
  void Answer(const XSelectionRequestEvent& req, const std::string& text) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    const Atom property = req.property == None ? req.target : req.property;
    if (req.target == targets_) {
      Atom list[] = {targets_, utf8_};
      XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 2);
      reply.property = property;
    } else if (req.target == utf8_) {
      XChangeProperty(dpy_, req.requestor, property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      reply.property = property;
    }
    XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }
  // The window the window manager made active, and its process (0: none).
  Window ActiveWindow() { return Property(DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW", XA_WINDOW); }
  pid_t ActiveProcess() {
    const Window active = ActiveWindow();
    return active ? static_cast<pid_t>(Property(active, "_NET_WM_PID", XA_CARDINAL)) : 0;
  }
  // Clicks the first button at (x, y) of `window`.
  void Click(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
  }
  // Follows the clipboard's owner from now on.
  void WatchOwner() {
    XFixesSelectSelectionInput(dpy_, DefaultRootWindow(dpy_), clipboard_, XFixesSetSelectionOwnerNotifyMask);
    XSync(dpy_, False);
  }
  // Waits for the clipboard to get a new owner; false after `limit`.
  bool WaitOwnerChange(std::chrono::milliseconds limit) {
    return WaitEvent(limit, [&](XEvent& ev) {
      return ev.type == fixesEvent_ && reinterpret_cast<XFixesSelectionNotifyEvent&>(ev).owner != None;
    });
  }

 private:
  unsigned long Property(Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32)
      value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
  }

  template <class Match>
  bool WaitEvent(std::chrono::milliseconds limit, Match match) {
    const auto until = Clock::now() + limit;
    for (;;) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (match(ev)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  Display* dpy_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, utf8_ = 0;
  int fixesEvent_ = 0;
};

void Report(benchmark::State& state, std::vector<double> ms, const std::string& what) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[what + "_median_ms"] = ms[ms.size() / 2];
  state.counters[what + "_worst_ms"] = ms.back();
}

void BM_NextClipAfterAnOwnerDies(benchmark::State& state) {
  wxInitializer toolkit;
  Program program;
  std::string why;
  if (!program.Start(false, &why)) return state.SkipWithError(why.c_str());
  const bench_load::NoteLoad load;
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    Connection dying(program.display());
    Connection next(program.display());
    if (!dying.ok() || !next.ok()) return state.SkipWithError("no connection to the display");
    dying.Take();
    // The program asks for the data, which never comes: the owner dies.
    if (!dying.WaitRequest(5s)) return state.SkipWithError("the program never asked the owner");
    const std::string text = "next " + std::to_string(n++);
    dying.Close();
    const auto died = Clock::now();
    next.Take();
    std::atomic<bool> stop{false};
    std::thread serving([&] { next.Serve(text, stop); });
    Arrival arrival;
    bool got = false;
    while (!got && program.NextRecord(&arrival, 5s)) got = arrival.head == text;
    stop = true;
    serving.join();
    if (!got) return state.SkipWithError("the next clip was not recorded");
    ms.push_back(Ms(arrival.at - died));
    state.SetIterationTime(ms.back() / 1000.0);
  }
  Report(state, ms, "death_to_next_record");
  load.Report(state);
}
BENCHMARK(BM_NextClipAfterAnOwnerDies)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BurstOfClientsKilledAfter50ms(benchmark::State& state) {
  const bench_load::ExtraProcesses busy(static_cast<int>(state.range(0)), bench_load::ExtraProcesses::kSpinning);
  wxInitializer toolkit;
  for (auto _ : state) {
    Program program;
    std::string why;
    if (!program.Start(false, &why)) return state.SkipWithError(why.c_str());
    const bench_load::NoteLoad load;
    for (int i = 1; i <= 200; ++i) {
      const std::string text = "burst " + std::to_string(i);
      const auto started = Clock::now();
      ChildProcess client =
          ChildProcess::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, program.display(), &text);
      std::this_thread::sleep_until(started + 50ms);
      kill(client.pid(), SIGKILL);
      client.Wait(5s);
    }
    // A last clip that stays until it is recorded: what came before it has
    // been handled by then.
    const std::string last = "burst end";
    ChildProcess closing =
        ChildProcess::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, program.display(), &last);
    int kept = 0;
    Arrival arrival;
    while (program.NextRecord(&arrival, 10s)) {
      if (arrival.head == last) break;
      kept += arrival.head.rfind("burst ", 0) == 0;
    }
    state.counters["kept_of_200"] = kept;
    load.Report(state);
  }
}
BENCHMARK(BM_BurstOfClientsKilledAfter50ms)->ArgName("busy")->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

// Words in lines of about 70 characters.
std::string Words(std::size_t bytes) {
  static const char* const words[] = {"clipboard", "record", "paste",  "history", "window", "list",
                                      "format",    "search", "Text",   "value",   "number", "line",
                                      "caf\xC3\xA9", "na\xC3\xAFve", "\xE2\x82\xAC"};
  std::mt19937 rng(5);
  std::string s;
  s.reserve(bytes + 16);
  std::size_t line = 0;
  while (s.size() < bytes) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    s += w;
    line += std::strlen(w) + 1;
    s += line > 70 ? '\n' : ' ';
    if (line > 70) line = 0;
  }
  while (s.size() > bytes || (s.size() > 0 && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)) s.pop_back();
  return s;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Opens the main window (its list's one row not picked yet); false when it
// does not come to the front.
bool OpenMainWindow(Program& program, Connection& keys) {
  program.Command(ID_SHOW_MAIN_WINDOW);
  if (!testing_process::WaitUntil([&] { return keys.ActiveProcess() == program.pid(); }, 20s)) return false;
  return program.WaitQuiet(300ms, 30s).has_value();
}

// Where the first row of the main window's list stands in the window (below
// the menu bar, the tool bar and the tabs, as the toolkit's theme lays them
// out on the benchmark's display).
constexpr int kFirstRowX = 40, kFirstRowY = 105;

// The program's peak above `before` as a multiple of `size`.
double Times(long peakKb, long beforeKb, std::size_t size) {
  return static_cast<double>(peakKb - beforeKb) * 1024.0 / static_cast<double>(size);
}

void BM_Text50MB(benchmark::State& state) {
  wxInitializer toolkit;
  const std::string text = Words(50u << 20);
  const std::string file = testing_sandbox::MakeTempDir("text") + "/text";
  if (!WriteFile(file, text)) return state.SkipWithError("the text was not written");
  for (auto _ : state) {
    Program program;
    std::string why;
    if (!program.Start(false, &why)) return state.SkipWithError(why.c_str());
    const bench_load::NoteLoad load;
    Connection watch(program.display());
    watch.WatchOwner();
    const long start = program.ResidentKb();
    program.ResetPeak();
    // Recorded.
    ChildProcess copier =
        ChildProcess::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file}, program.display());
    if (!watch.WaitOwnerChange(30s)) return state.SkipWithError("xclip never took the clipboard");
    const auto taken = Clock::now();
    Arrival arrival;
    if (!program.NextRecord(&arrival, 60s) || arrival.bytes != text.size())
      return state.SkipWithError("the text was not recorded whole");
    state.counters["record_ms"] = Ms(arrival.at - taken);
    program.WaitQuiet(300ms, 30s);
    state.counters["record_peak_x"] = Times(program.PeakKb(), start, text.size());
    state.counters["after_record_x"] = Times(program.ResidentKb(), start, text.size());
    // Shown in the main window, picked in its list as a user does from the
    // keyboard.
    if (!OpenMainWindow(program, watch)) return state.SkipWithError("the main window did not open");
    long before = program.ResidentKb();
    program.ResetPeak();
    double cpu = program.CpuSeconds();
    auto t0 = Clock::now();
    watch.Click(watch.ActiveWindow(), kFirstRowX, kFirstRowY);
    auto done = program.WaitQuiet(300ms, 30s);
    state.counters["show_ms"] = done ? Ms(*done - t0) : -1;
    state.counters["show_cpu_ms"] = (program.CpuSeconds() - cpu) * 1000;
    state.counters["show_peak_x"] = Times(program.PeakKb(), before, text.size());
    // Copied, then read back by another client.
    program.Command(wxID_COPY);
    if (!watch.WaitOwnerChange(30s)) return state.SkipWithError("Copy did not take the clipboard");
    program.WaitQuiet(300ms, 30s);
    before = program.ResidentKb();
    program.ResetPeak();
    const std::string back = testing_sandbox::MakeTempDir("back") + "/text";
    t0 = Clock::now();
    ChildProcess reader = ChildProcess::Run(
        {"/bin/sh", "-c", "exec /usr/bin/xclip -o -selection clipboard > '" + back + "'"}, program.display());
    if (reader.Wait(120s) != 0) return state.SkipWithError("xclip -o failed");
    state.counters["paste_ms"] = Ms(Clock::now() - t0);
    program.WaitQuiet(300ms, 30s);
    state.counters["paste_peak_x"] = Times(program.PeakKb(), before, text.size());
    if (testing_process::ReadFile(back) != text) return state.SkipWithError("xclip -o got other bytes");
    // Saved at exit.
    before = program.ResidentKb();
    program.ResetPeak();
    Clock::duration took{};
    const long peak = program.EndAndFollowPeak(&took);
    state.counters["exit_ms"] = Ms(took);
    state.counters["save_peak_x"] = Times(peak, before, text.size());
    state.counters["start_MB"] = start / 1024.0;
    load.Report(state);
  }
}
BENCHMARK(BM_Text50MB)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Picture4000x3000(benchmark::State& state) {
  wxInitializer toolkit;
  const bool noise = state.range(0) != 0;
  std::mt19937 rng(3);
  HBITMAP bitmap = platform::CreateBitmapFromPixels(testing_bench::LargePicture(rng, noise));
  const std::vector<BYTE> png = platform::PngFromBitmap(bitmap);
  DeleteObject(bitmap);
  const std::string file = testing_sandbox::MakeTempDir("picture") + "/picture.png";
  if (png.empty() || !WriteFile(file, std::string(png.begin(), png.end())))
    return state.SkipWithError("the picture was not written");
  std::vector<double> record, show, recordPeak, showPeak;
  for (auto _ : state) {
    Program program;
    std::string why;
    if (!program.Start(true, &why)) return state.SkipWithError(why.c_str());
    const bench_load::NoteLoad load;
    Connection watch(program.display());
    watch.WatchOwner();
    long before = program.ResidentKb();
    program.ResetPeak();
    ChildProcess copier = ChildProcess::Run(
        {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file}, program.display());
    if (!watch.WaitOwnerChange(30s)) return state.SkipWithError("xclip never took the clipboard");
    const auto taken = Clock::now();
    Arrival arrival;
    if (!program.NextRecord(&arrival, 60s)) return state.SkipWithError("the picture was not recorded");
    record.push_back(Ms(arrival.at - taken));
    program.WaitQuiet(300ms, 30s);
    recordPeak.push_back(static_cast<double>(program.PeakKb() - before) / 1024.0);
    if (!OpenMainWindow(program, watch)) return state.SkipWithError("the main window did not open");
    before = program.ResidentKb();
    program.ResetPeak();
    const double cpu = program.CpuSeconds();
    watch.Click(watch.ActiveWindow(), kFirstRowX, kFirstRowY);
    program.WaitQuiet(300ms, 30s);
    show.push_back((program.CpuSeconds() - cpu) * 1000);
    showPeak.push_back(static_cast<double>(program.PeakKb() - before) / 1024.0);
    load.Report(state);
  }
  Report(state, record, "record");
  Report(state, show, "show_cpu");
  state.counters["record_peak_MB"] = *std::max_element(recordPeak.begin(), recordPeak.end());
  state.counters["show_peak_MB"] = *std::max_element(showPeak.begin(), showPeak.end());
  state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
  state.SetLabel(noise ? "noise" : "screenshot-like");
}
BENCHMARK(BM_Picture4000x3000)->ArgName("noise")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
