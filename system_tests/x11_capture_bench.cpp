// The manager on the X11 backend of a private display, measured against real
// xclip clients:
// - Capture: from the moment another client owns the clipboard (seen by a
//   separate watcher connection through XFixes, as the backend sees it) to
//   the record at the front of the listening list; median and worst. Run
//   as the machine is, and with 500 processes running (the source
//   application is looked up among them at every capture).
// - CPU time of this process per capture, and of the source application's
//   lookup alone (the process snapshot) with 500 processes running.
// - Quick succession: 200 clips from short-lived xclip clients, each started
//   as soon as the previous one owns the clipboard; how many were recorded.
// (A burst of clients that leave once read is measured on the program
// itself: ui_x11_program_bench.)
// - Resident memory with 1000 records of 1 KB in the listening list.
// - CPU time over 30 s idle with the loop running (no polling).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "bench_load.h"
#include "desktop.h"
#include "platform/x11.h"
#include "platform/clipboard.h"
#include "pq/record.h"
#include "pq/sourceapp.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread: the GUI thread does all of the program's
// work; the watcher below is not the program.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ResidentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Notes when the CLIPBOARD changes owner, on its own connection and thread.
class Watcher {
 public:
  explicit Watcher(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    int ev = 0, err = 0;
    XFixesQueryExtension(dpy_, &ev, &err);
    event_ = ev + XFixesSelectionNotify;
    XFixesSelectSelectionInput(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(dpy_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~Watcher() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }
  // The time of the n-th change (counting from 1), waiting while pumping.
  bool WaitFor(std::size_t n, Clock::time_point* at, int ms) {
    bool ok = x11test::PumpUntil(
        [&] {
          std::lock_guard<std::mutex> g(mu_);
          return times_.size() >= n;
        },
        ms);
    std::lock_guard<std::mutex> g(mu_);
    if (ok && at) *at = times_[n - 1];
    return ok;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> g(mu_);
    return times_.size();
  }

 private:
  void Run() {
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == event_) {
          std::lock_guard<std::mutex> g(mu_);
          times_.push_back(Clock::now());
        }
      }
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 50);
    }
  }
  Display* dpy_ = nullptr;
  int event_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Clock::time_point> times_;
};

bool Started(system_test::Desktop& desk, benchmark::State& state) {
  if (desk.Start()) return true;
  state.SkipWithError("Xvfb, openbox or the display did not come up");
  return false;
}

std::string Clip(int n, std::size_t bytes) {
  std::string s = "clip " + std::to_string(n) + " ";
  while (s.size() < bytes) s += "lorem ipsum dolor sit amet ";
  s.resize(bytes);
  return s;
}

void BM_CaptureFromXclip(benchmark::State& state) {
  const bench_load::ExtraProcesses sleepers(bench_load::ExtraProcesses::ToReach(static_cast<int>(state.range(0))));
  system_test::Desktop desk;
  if (!Started(desk, state)) return;
  Watcher watcher(desk.server.display());
  std::deque<x11test::Process> clients;
  std::vector<double> ms;
  double cpu = 0;
  int n = 0;
  for (auto _ : state) {
    std::string text = Clip(n, 100);
    unsigned before = desk.Main()->GetCount();
    std::size_t changes = watcher.Count();
    clients.push_back(x11test::Process::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"},
                                            desk.server.display(), &text));
    if (clients.size() > 4) clients.pop_front();
    // Until the client owns the clipboard nothing of ours is measured.
    double c0 = CpuSeconds();
    Clock::time_point owned;
    if (!watcher.WaitFor(changes + 1, &owned, 5000)) {
      state.SkipWithError("xclip never took the clipboard");
      return;
    }
    bool got = x11test::PumpUntil(
        [&] { return desk.Main()->GetCount() > before || (before == 100 && desk.Main()->GetRecord(0)->text == text); }, 5000);
    auto done = Clock::now();
    cpu += CpuSeconds() - c0;
    if (!got) {
      state.SkipWithError("a clip was not recorded");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(done - owned).count());
    state.SetIterationTime(std::max(1e-6, ms.back() / 1000.0));
    ++n;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["cpu_ms_per_capture"] = cpu * 1000.0 / static_cast<double>(ms.size());
  state.counters["processes"] = bench_load::RunningProcesses();
}
BENCHMARK(BM_CaptureFromXclip)->ArgName("processes")->Arg(0)->Arg(500)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SourceApplicationLookup(benchmark::State& state) {
  const bench_load::ExtraProcesses sleepers(bench_load::ExtraProcesses::ToReach(static_cast<int>(state.range(0))));
  system_test::Desktop desk;
  if (!Started(desk, state)) return;
  std::string text = "whose is this";
  x11test::Process xclip = x11test::Process::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"},
                                                 desk.server.display(), &text);
  if (!x11test::PumpUntil([&] { return desk.Main()->GetCount() > 0; }, 5000)) {
    state.SkipWithError("the clip was not recorded");
    return;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(GetClipboardOwner(), &pid);
  double c0 = CpuSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(pq::GetSourceApplication(pid));
  state.counters["cpu_us_per_lookup"] = (CpuSeconds() - c0) * 1e6 / static_cast<double>(state.iterations());
  state.counters["processes"] = bench_load::RunningProcesses();
  if (pq::GetSourceApplication(pid) != L"/usr/bin/xclip") state.SkipWithError("the lookup did not find xclip");
}
BENCHMARK(BM_SourceApplicationLookup)->ArgName("processes")->Arg(500)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_QuickSuccession(benchmark::State& state) {
  for (auto _ : state) {
    system_test::Desktop desk;
    if (!Started(desk, state)) return;
    desk.Main()->maxRecords = 1000;
    Watcher watcher(desk.server.display());
    std::deque<x11test::Process> clients;
    std::set<std::string> sent;
    for (int i = 0; i < 200; ++i) {
      std::string text = Clip(i, 40);
      sent.insert(text);
      std::size_t changes = watcher.Count();
      // Short-lived: each ends as soon as the next one takes the clipboard.
      clients.push_back(x11test::Process::Run({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"},
                                              desk.server.display(), &text));
      watcher.WaitFor(changes + 1, nullptr, 5000);
      while (clients.size() > 8) clients.pop_front();
    }
    x11test::Pump(1000);
    std::set<std::string> got;
    for (const auto& r : desk.Main()->GetRecords())
      if (sent.count(r->text)) got.insert(r->text);
    state.counters["recorded_of_200"] = static_cast<double>(got.size());
  }
}
BENCHMARK(BM_QuickSuccession)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResidentWith1000Records(benchmark::State& state) {
  for (auto _ : state) {
    system_test::Desktop desk;
    if (!Started(desk, state)) return;
    desk.Main()->maxRecords = 1000;
    long before = ResidentKb();
    for (int i = 0; i < 1000; ++i) {
      auto r = boost::make_shared<pq::Record>();
      r->SetText(wxString::FromUTF8(Clip(i, 1024)));
      r->application = "/usr/bin/xclip";
      desk.Main()->AddRecord(r);
    }
    x11test::Pump(50);
    state.counters["resident_mb"] = static_cast<double>(ResidentKb()) / 1024.0;
    state.counters["records_mb"] = static_cast<double>(ResidentKb() - before) / 1024.0;
  }
}
BENCHMARK(BM_ResidentWith1000Records)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Idle30s(benchmark::State& state) {
  for (auto _ : state) {
    system_test::Desktop desk;
    if (!Started(desk, state)) return;
    double c0 = CpuSeconds();
    int wakeups = 0;
    auto until = Clock::now() + std::chrono::seconds(30);
    int fd = platform::x11::EventFd();
    while (Clock::now() < until) {
      epoll_event e;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (epoll_wait(fd, &e, 1, std::max(left, 1)) > 0) {
        ++wakeups;
        platform::x11::Dispatch();
        platform::DrainMessages();
      }
    }
    state.counters["cpu_s_in_30s"] = CpuSeconds() - c0;
    state.counters["wakeups"] = wakeups;
  }
}
BENCHMARK(BM_Idle30s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
