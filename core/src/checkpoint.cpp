/*
 * Writes the history to its file in the background whenever its change count has moved since the
 * last successful write. A repeating timer calls Tick on the GUI thread, where a snapshot is
 * taken; a worker thread saves it and sets done_ and error_, and the next Tick, Finish or the
 * destructor joins the worker. Save writes synchronously once any running write has ended.
 */
#include "pq/checkpoint.h"

#include <exception>
#include <utility>

#include "pq/history.h"

namespace pq {

namespace {
std::atomic<int> g_defaultPeriod{HistoryCheckpoint::kDefaultPeriodMs};
}  // namespace

// A zero or negative period restores the default.
void HistoryCheckpoint::SetDefaultPeriod(int ms) { g_defaultPeriod = ms > 0 ? ms : kDefaultPeriodMs; }

int HistoryCheckpoint::DefaultPeriod() { return g_defaultPeriod; }

HistoryCheckpoint::HistoryCheckpoint(History& history, const wxString& path, const ArchiveInfo& info,
                                     FailureReport failed, int periodMs)
    : history_(history), path_(path), info_(info), failed_(std::move(failed)), written_changes_(history.Changes()) {
  timer_ = cmn::MakeTimer(cmn::Timer::kRepeating, [this] { Tick(); });
  if (timer_) timer_->Start(periodMs);
}

HistoryCheckpoint::~HistoryCheckpoint() {
  if (timer_) timer_->Stop();
  if (writer_.joinable()) writer_.join();
}

bool HistoryCheckpoint::Tick() {
  if (writer_.joinable()) {
    // At most one write runs at a time.
    if (!done_) return false;  // a slow disk: the next turn looks again
    Ended();
  }
  if (history_.Changes() == written_changes_) return false;
  std::unique_ptr<History> snapshot;
  try {
    // A history that was never read is set aside before the first write can replace it; a failure
    // here is reported like a failed write.
    history_.KeepUnloadedFile(path_);
    snapshot = history_.Snapshot();
  } catch (const std::exception& e) {
    error_ = e.what();
    writing_changes_ = written_changes_;
    done_ = true;
    Ended();
    return false;
  }
  // Taken together with the snapshot: edits made during the write stay counted as unwritten. With
  // 5 written and a snapshot at 8, edits up to 9 leave 8 written, so the next tick writes again.
  writing_changes_ = history_.Changes();
  done_ = false;
  error_.clear();
  writer_ = std::thread([this, copy = std::move(snapshot)]() mutable {
    try {
      copy->Save(path_, info_);
    } catch (const std::exception& e) {
      error_ = e.what();
      if (error_.empty()) error_ = "unknown error";
    } catch (...) {
      error_ = "unknown error";
    }
    // Destroying the copy on the worker keeps that cost off the GUI thread.
    copy.reset();  // its lists go here, off the GUI thread
    done_ = true;
  });
  return true;
}

void HistoryCheckpoint::Ended() {
  if (writer_.joinable()) writer_.join();
  if (error_.empty()) {
    written_changes_ = writing_changes_;
    ++written_;
    failing_ = false;
    return;
  }
  // Tried again at the next turn; told once until one succeeds.
  if (!failing_ && failed_) failed_(error_);
  failing_ = true;
  error_.clear();
}

void HistoryCheckpoint::Finish() {
  if (writer_.joinable()) Ended();
}

// Finishing first keeps the worker's write from racing this one. The count is read before saving,
// and it is recorded only if Save returns without throwing.
void HistoryCheckpoint::Save() {
  Finish();
  const std::uint64_t changes = history_.Changes();
  history_.Save(path_, info_);
  written_changes_ = changes;
}

}  // namespace pq
