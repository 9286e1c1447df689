#pragma once
// What the benchmarks of the program on a private display share (header
// only): its data folder written beforehand, and its process seen from
// outside, as `ps` or `top` would show it to a user.
#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>

#include "appconfig.h"
#include "appversion.h"
#include "pq/dataobject.h"
#include "pq/history.h"
#include "pq/item.h"
#include "pq/record.h"

namespace program_bench {

// The text of record `r` of list `l`, `bytes` long.
inline std::string RecordText(int l, int r, std::size_t bytes) {
  std::string text = "record " + std::to_string(l) + "." + std::to_string(r) + " ";
  while (text.size() < bytes) text += "lorem ipsum dolor sit amet ";
  text.resize(bytes);
  return text;
}

// A history of `lists` lists (the listening "Main" list first) of `records`
// text records of `bytes` each, limit `records`, and `settings`, written
// where the program reads them ($PASTIQ_DATA_DIR); false when either could
// not be written.
inline bool WriteData(int lists, int records, std::size_t bytes, AppConfig settings = AppConfig()) {
  pq::History history;
  history.CreateDefaultLists();
  for (int l = 0; l < lists; ++l) {
    pq::RecordList* list = l == 0 ? history.GetMainList() : new pq::RecordList;
    if (l > 0) list->name = "List " + std::to_string(l);
    list->maxRecords = static_cast<unsigned>(records);
    for (int r = records - 1; r >= 0; --r) {
      auto record = boost::make_shared<pq::Record>();
      pq::DataObject* data = new pq::DataObject;
      data->Items().push_back(new pq::TextItem(RecordText(l, r, bytes)));
      record->SetItems(*data);
      data->Release();
      record->application = "/usr/bin/xclip";
      list->AddRecord(record);
    }
    if (l > 0 && !history.InsertRecordList(list, static_cast<unsigned>(l))) return false;
  }
  const ArchiveInfo info(APP_VERSION_CODE, 1);
  if (!settings.SaveFile(AppConfig::GetFilePath(), info)) return false;
  try {
    history.Save(pq::History::GetFilePath(), info);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The history the program saved ($PASTIQ_DATA_DIR); false when it could not
// be read.
inline bool ReadHistory(pq::History* history) {
  try {
    history->Load(pq::History::GetFilePath());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A field of /proc/PID/status or /proc/PID/smaps_rollup, in kB (summed when
// it repeats).
inline long ProcKb(pid_t pid, const char* file, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
  long sum = 0;
  for (std::string line; std::getline(f, line);)
    if (line.rfind(field + ":", 0) == 0) sum += std::stol(line.substr(field.size() + 1));
  return sum;
}

// The resident set, as `ps` and `top` show it; its proportional part (the
// pages it shares with other processes divided among them); and its private
// part (the toolkit's shared libraries count in the resident set whole).
inline double ResidentMb(pid_t pid) { return static_cast<double>(ProcKb(pid, "status", "VmRSS")) / 1024.0; }
inline double ProportionalMb(pid_t pid) { return static_cast<double>(ProcKb(pid, "smaps_rollup", "Pss")) / 1024.0; }
inline double PrivateMb(pid_t pid) {
  return static_cast<double>(ProcKb(pid, "smaps_rollup", "Private_Dirty") +
                             ProcKb(pid, "smaps_rollup", "Private_Clean")) /
         1024.0;
}

// The CPU time all threads of the process have had so far, in seconds, to
// the nanosecond (the scheduler's own account; the tick counts of
// /proc/PID/stat are 10 ms coarse).
inline double CpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::uint64_t ns = 0;
  DIR* dir = opendir(tasks.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
    std::uint64_t onCpu = 0;
    if (f >> onCpu) ns += onCpu;
  }
  if (dir) closedir(dir);
  return static_cast<double>(ns) / 1e9;
}

// Waits until the process has used no CPU for `quiet` (what it was set
// doing is done); false when it still works after `limit`. `stopped`, when
// given, gets the moment its work stopped.
inline bool WaitQuiet(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                      std::chrono::steady_clock::time_point* stopped = nullptr) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + limit;
  double last = CpuSeconds(pid);
  auto since = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double now = CpuSeconds(pid);
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      if (stopped) *stopped = since;
      return true;
    }
  }
  return false;
}

}  // namespace program_bench
