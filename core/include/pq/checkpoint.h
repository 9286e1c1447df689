#pragma once
// Writes the history file now and then while the program runs, so that a
// crash, a kill or a power cut costs the records of a few seconds, not of
// the whole session. A timer looks once a period whether the history changed
// since it was last written; when it did, a snapshot is taken on the GUI
// thread (new lists sharing the records, which never change once made) and
// written on a thread of its own, through the same temporary-file commit and
// in the same format as the save at exit. So a change is written within two
// periods, the file never more often than once a period, and not at all
// while nothing changes; the GUI thread pays only for the snapshot.
// GUI thread only (but for the writing thread it starts).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <wx/string.h>

#include "cmn/archive.h"
#include "cmn/timer.h"

namespace pq {

class History;

class HistoryCheckpoint {
 public:
  static constexpr int kDefaultPeriodMs = 20000;
  // The period of checkpoints made from now on (tests shorten it; 0 restores
  // the default).
  static void SetDefaultPeriod(int ms);
  static int DefaultPeriod();

  // Told on the GUI thread when a checkpoint could not be written, once per
  // run of failures, with the reason (cmn::save_error's).
  using FailureReport = std::function<void(const std::string& reason)>;

  // Starts the timer (where one can be made: see cmn::MakeTimer); the
  // history as it stands counts as written.
  HistoryCheckpoint(History& history, const wxString& path, const ArchiveInfo& info, FailureReport failed,
                    int periodMs = DefaultPeriod());
  // Waits for a write in progress.
  ~HistoryCheckpoint();
  HistoryCheckpoint(const HistoryCheckpoint&) = delete;
  HistoryCheckpoint& operator=(const HistoryCheckpoint&) = delete;

  // The timer's turn: reports a write that ended, and starts one when the
  // history changed since the last and none is running. True when it
  // started one.
  bool Tick();
  // Waits for the write in progress, if any, and reports how it ended.
  void Finish();
  // Writes the history now on this thread, after any write in progress (the
  // save at exit and at a session end); throws as History::Save does.
  void Save();

  // Checkpoints written whole so far.
  unsigned Written() const { return written_; }
  bool Writing() const { return writer_.joinable(); }

 private:
  void Ended();

  History& history_;
  const wxString path_;
  const ArchiveInfo info_;
  FailureReport failed_;
  std::unique_ptr<cmn::Timer> timer_;
  // The change count of what the file holds (or the running write will).
  std::uint64_t written_changes_ = 0;
  std::uint64_t writing_changes_ = 0;
  unsigned written_ = 0;
  bool failing_ = false;
  std::thread writer_;
  std::atomic<bool> done_{false};
  std::string error_;  // the write's failure, read once done_
};

}  // namespace pq
