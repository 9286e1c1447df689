// The bound on the history as a whole: whatever the lists take in, their file
// is read back, since the file is read within the same bound; what would pass
// it is refused where it would join a list, and nothing held changes.
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "appversion.h"
#include "cmn/archive.h"
#include "collecting_log.h"
#include "fake_timers.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/searchlist.h"
#include "records_test_util.h"
#include "sandbox.h"

namespace {

using testing_timers::FakeTimers;
using records_test::LogObserver;
using records_test::MakeRecord;
using records_test::Texts;
using Lines = std::vector<std::string>;

const ArchiveInfo kInfo{APP_VERSION_CODE, 1};

// The bound lowered for one test, so small records reach it.
struct ScopedContentLimit {
  explicit ScopedContentLimit(std::uint64_t bytes) { pq::History::SetContentLimit(bytes); }
  ~ScopedContentLimit() { pq::History::SetContentLimit(pq::History::kDefaultContentLimit); }
};

// A record with `textBytes` of text and an item block of `blockBytes` bytes
// that do not compress (the file holds them as base64).
pq::RecordPtr Sized(const std::string& name, std::size_t textBytes, std::size_t blockBytes, unsigned seed) {
  pq::RecordPtr r = MakeRecord(name + std::string(textBytes, 'x'));
  r->application = "/usr/bin/" + name;
  std::mt19937 random(seed);
  std::string block(blockBytes, '\0');
  for (char& c : block) c = static_cast<char>(random());
  r->items.assign(block.data(), block.size());
  r->textIndex = 0;
  return r;
}

class HistoryBound : public ::testing::Test {
 protected:
  void SetUp() override {
    history.CreateDefaultLists();
    main = history.GetMainList();
    main->maxRecords = 1000;
    main->dropOldest = false;
  }

  // Adds records of `each` text bytes to `list` until it refuses one; the
  // refused one is returned.
  pq::RecordPtr FillUntilRefused(pq::RecordList& list, std::size_t each) {
    for (unsigned i = 0; i < 10000; ++i) {
      pq::RecordPtr r = Sized("r" + std::to_string(i), each, 0, i);
      if (!list.AddRecord(r)) return r;
    }
    return nullptr;
  }

  FakeTimers clock;
  std::string folder = testing_sandbox::MakeTempDir("bound");
  wxString path = wxString::FromUTF8(folder + "/history");
  pq::History history;
  pq::RecordList* main = nullptr;
  core_test::CollectingLog log;
  wxLog* previousLog = wxLog::SetActiveTarget(&log);
  ~HistoryBound() override { wxLog::SetActiveTarget(previousLog); }
};

TEST_F(HistoryBound, FilledToItsBoundItIsSavedAndReadBackWhole) {
  ScopedContentLimit limit(256 * 1024);
  auto* other = new pq::RecordList;
  other->name = "Other";
  ASSERT_TRUE(history.InsertRecordList(other, 1));
  // Texts, blocks that go out as base64, and both, over two lists.
  unsigned seed = 0;
  bool refused = false;
  for (unsigned i = 0; i < 10000 && !refused; ++i) {
    pq::RecordList& list = i % 3 == 2 ? *other : *main;
    const std::size_t text = (i % 4) * 700;
    const std::size_t block = ((i + 1) % 3) * 900;
    refused = !list.AddRecord(Sized("r" + std::to_string(i), text, block, ++seed));
  }
  ASSERT_TRUE(refused) << "the bound was never reached";
  EXPECT_LE(history.StoredSize(), pq::History::GetContentLimit());
  // Nearly full: what is left is less than a record of the largest kind.
  EXPECT_GT(history.StoredSize(), pq::History::GetContentLimit() - 8 * 1024);
  history.Save(path, kInfo);

  pq::History loaded;
  ASSERT_NO_THROW(loaded.Load(path));
  ASSERT_EQ(loaded.GetLists().size(), 3u);
  for (std::size_t l = 0; l < 2; ++l) {
    const pq::RecordList& was = *history.GetLists()[l];
    const pq::RecordList& now = *loaded.GetLists()[l];
    ASSERT_EQ(now.GetCount(), was.GetCount());
    for (unsigned i = 0; i < was.GetCount(); ++i) {
      EXPECT_EQ(now.GetRecord(i)->text, was.GetRecord(i)->text);
      EXPECT_TRUE(now.GetRecord(i)->items == was.GetRecord(i)->items);
    }
  }
}

TEST_F(HistoryBound, TheFileIsReadWithinTheBound) {
  for (unsigned i = 0; i < 20; ++i) main->AddRecord(Sized("r", 2000, 1000, i));
  history.Save(path, kInfo);
  pq::History loaded;
  {
    ScopedContentLimit limit(history.StoredSize() / 2);
    EXPECT_THROW(loaded.Load(path), cmn::archive_too_large);
    EXPECT_EQ(loaded.GetLists().size(), 0u) << "a refused load changes nothing";
  }
  ScopedContentLimit limit(history.StoredSize());
  ASSERT_NO_THROW(loaded.Load(path));
  EXPECT_EQ(loaded.GetMainList()->GetCount(), 20u);
}

// Each way a record joins a list, at the bound.
struct Joining {
  const char* name;
  std::function<bool(pq::RecordList&, const pq::RecordPtr&, const pq::RecordPtr&)> join;
};

void PrintTo(const Joining& joining, std::ostream* os) { *os << joining.name; }

class HistoryBoundRefusal : public HistoryBound, public ::testing::WithParamInterface<Joining> {};

TEST_P(HistoryBoundRefusal, PastTheBoundNothingJoinsAndNothingHeldChanges) {
  ScopedContentLimit limit(64 * 1024);
  const pq::RecordPtr refused = FillUntilRefused(*main, 1000);
  ASSERT_NE(refused, nullptr);
  log.warnings.clear();
  const Lines before = Texts(*main);
  const std::uint64_t size = history.StoredSize();
  LogObserver calls(*main);
  main->AddObserver(&calls);

  EXPECT_FALSE(GetParam().join(*main, refused, MakeRecord("small")));
  main->RemoveObserver(&calls);
  EXPECT_EQ(Texts(*main), before);
  EXPECT_EQ(history.StoredSize(), size);
  EXPECT_TRUE(calls.log.empty()) << calls.log.front();
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_NE(log.warnings[0].find("\"Main\""), wxString::npos) << log.warnings[0];
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HistoryBoundRefusal,
    ::testing::Values(
        Joining{"Added", [](pq::RecordList& l, const pq::RecordPtr& big, const pq::RecordPtr&) { return l.AddRecord(big); }},
        Joining{"Inserted",
                [](pq::RecordList& l, const pq::RecordPtr& big, const pq::RecordPtr&) { return l.InsertRecord(big, 1); }},
        // A small one that would fit alone goes with the one that does not.
        Joining{"AddedTogether",
                [](pq::RecordList& l, const pq::RecordPtr& big, const pq::RecordPtr& small) {
                  return l.AddRecords({small, big});
                }}),
    [](const ::testing::TestParamInfo<Joining>& info) { return std::string(info.param.name); });

TEST_F(HistoryBound, AFullListThatDropsItsOldestTakesWhatFitsOnceTheOldestGoes) {
  ScopedContentLimit limit(64 * 1024);
  main->dropOldest = true;
  const pq::RecordPtr refused = FillUntilRefused(*main, 1000);
  ASSERT_NE(refused, nullptr);
  main->maxRecords = main->GetCount();  // full: each addition drops the oldest
  const std::string oldest = main->GetRecords().back()->text;

  EXPECT_TRUE(main->AddRecord(Sized("same", 1000, 0, 1)));
  EXPECT_EQ(main->GetRecords().front()->text.substr(0, 4), "same");
  EXPECT_NE(main->GetRecords().back()->text, oldest);
  EXPECT_FALSE(main->AddRecord(Sized("larger", 6000, 0, 2))) << "more than the oldest frees";
  EXPECT_LE(history.StoredSize(), pq::History::GetContentLimit());
}

TEST_F(HistoryBound, ARecordTheHistoryHoldsAlreadyJoinsAnotherListAtTheBound) {
  ScopedContentLimit limit(64 * 1024);
  auto* other = new pq::RecordList;
  other->name = "Other";
  ASSERT_TRUE(history.InsertRecordList(other, 1));
  ASSERT_NE(FillUntilRefused(*main, 1000), nullptr);
  const pq::RecordPtr moved = main->GetRecord(3);
  EXPECT_TRUE(other->InsertRecord(moved, 0));
  main->RemoveRecord(moved);
  EXPECT_EQ(Texts(*other), (Lines{moved->text}));
  // A list taken out of the history is bound by nothing.
  history.RemoveRecordList(other, false);
  EXPECT_TRUE(other->AddRecord(Sized("free", 100000, 0, 3)));
  delete other;
}

TEST_F(HistoryBound, TheHistoryCountsItsSearchListWithoutItsHits) {
  main->AddRecord(Sized("abc", 50000, 0, 1));
  auto* search = static_cast<SearchList*>(history.GetLists()[1]);
  const std::uint64_t without = history.StoredSize();
  search->SetText("abc");
  clock.Advance(SearchList::kDelayMs);
  ASSERT_EQ(search->GetCount(), 1u);
  EXPECT_LT(history.StoredSize(), without + 1000);
}

}  // namespace
