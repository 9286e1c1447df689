#pragma once
// The load a benchmark runs under, and processes that add to it (header
// only, for benchmarks):
// - LoadAverage: the machine's one-minute load average;
// - RunningProcesses: how many processes the machine runs;
// - ExtraProcesses: processes that only wait, while the object lives (what
//   walks the process table, such as the lookup of a clip's source
//   application, pays for them), or that spin, taking the CPUs from
//   everything else; they die with the benchmark however it ends;
// - NoteLoad: the counters "load_avg" (the mean of the load average at its
//   start and at Report) and "processes" on a benchmark's result.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_load {

inline double LoadAverage() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

inline int RunningProcesses() {
  int n = 0;
  DIR* dir = opendir("/proc");
  while (dirent* e = dir ? readdir(dir) : nullptr) n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
  if (dir) closedir(dir);
  return n;
}

class ExtraProcesses {
 public:
  enum Kind { kWaiting, kSpinning };
  explicit ExtraProcesses(int count, Kind kind = kWaiting) {
    for (int n = 0; n < count; ++n) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (kind == kSpinning)
          for (volatile unsigned long turns = 0;; turns = turns + 1) {
          }
        for (;;) pause();
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~ExtraProcesses() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  ExtraProcesses(const ExtraProcesses&) = delete;
  ExtraProcesses& operator=(const ExtraProcesses&) = delete;
  // How many more the machine needs to run `total`.
  static int ToReach(int total) { return total > RunningProcesses() ? total - RunningProcesses() : 0; }

 private:
  std::vector<pid_t> pids_;
};

class NoteLoad {
 public:
  NoteLoad() : atStart_(LoadAverage()) {}
  void Report(benchmark::State& state) const {
    state.counters["load_avg"] = (atStart_ + LoadAverage()) / 2;
    state.counters["processes"] = RunningProcesses();
  }

 private:
  double atStart_;
};

}  // namespace bench_load
