// The history written now and then while the program runs: within two
// periods of a change, never more often than once a period, not while
// nothing changes, the same file the save at exit writes, and a failure
// told once.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include "appconfig.h"
#include "appversion.h"
#include "cmn/archive.h"
#include "fake_timers.h"
#include "pq/checkpoint.h"
#include "pq/history.h"
#include "pq/searchlist.h"
#include "records_test_util.h"
#include "sandbox.h"

namespace {

using records_test::MakeRecord;
using records_test::Texts;
using Lines = std::vector<std::string>;

const ArchiveInfo kInfo{APP_VERSION_CODE, 1};
constexpr int kPeriod = 1000;

std::string ReadBytes(const wxString& path) {
  std::ifstream in(path.utf8_string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Checkpoint : public ::testing::Test {
 protected:
  Checkpoint() {
    history.CreateDefaultLists();
    main = history.GetMainList();
  }
  ~Checkpoint() override { cmn::SimulateFileSystemError(0); }

  // What the file holds now, as the next start reads it.
  Lines FileTexts() {
    pq::History read;
    read.Load(path);
    return Texts(*read.GetMainList());
  }
  pq::HistoryCheckpoint& Start() {
    checkpoint = std::make_unique<pq::HistoryCheckpoint>(
        history, path, kInfo, [this](const std::string& reason) { failures.push_back(reason); }, kPeriod);
    return *checkpoint;
  }

  testing_timers::FakeTimers clock;  // before the checkpoint makes its timer
  std::string folder = testing_sandbox::MakeTempDir("checkpoint");
  wxString path = wxString::FromUTF8(folder + "/pastiq_history");
  pq::History history;
  pq::RecordList* main = nullptr;
  std::vector<std::string> failures;
  std::unique_ptr<pq::HistoryCheckpoint> checkpoint;
};

TEST_F(Checkpoint, AChangeIsWrittenAtTheNextTurnAndNothingWhileNothingChanges) {
  pq::HistoryCheckpoint& c = Start();
  clock.Advance(5 * kPeriod);
  c.Finish();
  EXPECT_EQ(c.Written(), 0u);
  EXPECT_FALSE(wxFileExists(path)) << "nothing changed, nothing written";

  main->AddRecord(MakeRecord("copied"));
  clock.Advance(kPeriod - 1);
  EXPECT_FALSE(c.Writing()) << "not before its turn";
  clock.Advance(1);
  c.Finish();
  EXPECT_EQ(c.Written(), 1u);
  EXPECT_EQ(FileTexts(), Lines{"copied"});

  const std::string written = ReadBytes(path);
  clock.Advance(5 * kPeriod);
  c.Finish();
  EXPECT_EQ(c.Written(), 1u) << "written once, then left alone";

  // Every kind of change counts: a record moved, a list renamed, a list
  // inserted, another list made the listening one.
  const std::vector<std::function<void()>> changes = {
      [&] { main->AddRecord(MakeRecord("second")); },
      [&] { main->MoveRecordToFront(1); },
      [&] {
        main->name = "Renamed";
        history.NotifyRecordListChanged(main);
      },
      [&] {
        auto* list = new pq::RecordList;
        list->name = "Work";
        history.InsertRecordList(list, 1);
      },
      [&] { history.SetMainList(history.GetLists()[1]); },
      [&] { history.GetLists()[0]->RemoveRecordAt(0); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    clock.Advance(kPeriod);
    c.Finish();
    EXPECT_EQ(c.Written(), 2u + i) << "change " << i;
  }
  EXPECT_NE(ReadBytes(path), written);
}

TEST_F(Checkpoint, ManyChangesInOnePeriodAreOneWrite) {
  pq::HistoryCheckpoint& c = Start();
  for (int i = 0; i < 60; ++i) {
    main->AddRecord(MakeRecord("r" + std::to_string(i)));
    clock.Advance(kPeriod / 50);
  }
  c.Finish();
  EXPECT_EQ(c.Written(), 1u);
  EXPECT_EQ(FileTexts().size(), 50u);
  clock.Advance(kPeriod);
  c.Finish();
  EXPECT_EQ(c.Written(), 2u) << "the records after the first turn, at the next";
  EXPECT_EQ(FileTexts().size(), 60u);
}

// The snapshot is written, not the history: the file is byte for byte the
// one the save at exit would write at that moment, whatever changes after.
TEST_F(Checkpoint, ItWritesWhatTheSaveWritesAsTheHistoryStoodAtItsTurn) {
  auto* work = new pq::RecordList;
  work->name = "Work";
  work->maxRecords = 7;
  work->dropOldest = false;
  history.InsertRecordList(work, 1);
  const pq::RecordPtr shared = MakeRecord("in two lists");
  main->AddRecord(MakeRecord("main only"));
  main->AddRecord(shared);
  work->AddRecord(shared);
  history.SetMainList(work);
  auto* search = static_cast<SearchList*>(history.GetLists()[2]);
  search->SetText("two");
  search->matchCase = true;
  clock.Advance(SearchList::kDelayMs);
  ASSERT_EQ(search->GetCount(), 2u) << "hits in memory, never written";

  pq::HistoryCheckpoint& c = Start();
  main->AddRecord(MakeRecord("third"));
  const wxString atExit = wxString::FromUTF8(folder + "/as-at-exit");
  history.Save(atExit, kInfo);
  clock.Advance(kPeriod);
  main->AddRecord(MakeRecord("after the turn"));
  c.Finish();
  EXPECT_EQ(ReadBytes(path), ReadBytes(atExit));
}

TEST_F(Checkpoint, AFailureIsToldOnceAndTheNextTurnTriesAgain) {
  pq::HistoryCheckpoint& c = Start();
  cmn::SimulateFileSystemError(ENOSPC);
  for (int i = 0; i < 3; ++i) {
    main->AddRecord(MakeRecord("r" + std::to_string(i)));
    clock.Advance(kPeriod);
    c.Finish();
  }
  EXPECT_EQ(failures, std::vector<std::string>{std::strerror(ENOSPC)});
  EXPECT_EQ(c.Written(), 0u);
  EXPECT_FALSE(wxFileExists(path));

  cmn::SimulateFileSystemError(0);
  clock.Advance(kPeriod);
  c.Finish();
  EXPECT_EQ(c.Written(), 1u) << "no change since, but nothing was written yet";
  EXPECT_EQ(FileTexts(), (Lines{"r2", "r1", "r0"}));

  cmn::SimulateFileSystemError(EACCES);
  main->AddRecord(MakeRecord("r3"));
  clock.Advance(kPeriod);
  c.Finish();
  EXPECT_EQ(failures.size(), 2u) << "a new run of failures is told again";
}

// The save at exit waits for a write in progress (whose older snapshot must
// not replace it), and what it wrote is not written again.
TEST_F(Checkpoint, TheSaveAtExitComesAfterAWriteInProgressAndCountsAsOne) {
  pq::HistoryCheckpoint& c = Start();
  main->dropOldest = false;  // a long write: the save starts while it runs
  for (int i = 0; i < 5000; ++i) main->AddRecord(MakeRecord(std::string(2000, 'x') + std::to_string(i)));
  clock.Advance(kPeriod);
  ASSERT_TRUE(c.Writing());
  main->AddRecord(MakeRecord("last"));
  c.Save();
  EXPECT_FALSE(c.Writing());
  EXPECT_EQ(FileTexts().front(), "last");
  const unsigned written = c.Written();
  clock.Advance(3 * kPeriod);
  c.Finish();
  EXPECT_EQ(c.Written(), written);
}

// A history file that a first start did not read is kept aside before the
// first checkpoint replaces it, as before the save at exit.
TEST(CheckpointAtFirstStart, KeepsTheUnreadFileAsideFirst) {
  testing_timers::FakeTimers clock;
  const std::string dir = testing_sandbox::MakeTempDir("first");
  setenv("PASTIQ_DATA_DIR", dir.c_str(), 1);
  const wxString file = pq::History::GetFilePath();
  {
    pq::History old;
    old.CreateDefaultLists();
    old.GetMainList()->AddRecord(MakeRecord("from before"));
    old.Save(file, kInfo);
  }
  const std::string original = ReadBytes(file);
  AppConfig config;  // no settings file was read: a first start
  pq::History history;
  history.Initialize(config);
  pq::HistoryCheckpoint c(history, file, kInfo, nullptr, kPeriod);
  history.GetMainList()->AddRecord(MakeRecord("new"));
  clock.Advance(kPeriod);
  c.Finish();
  unsetenv("PASTIQ_DATA_DIR");
  ASSERT_FALSE(history.KeptAs().empty());
  EXPECT_EQ(ReadBytes(history.KeptAs()), original);
  EXPECT_NE(ReadBytes(file), original);
}

}  // namespace
