// Small inputs that once made the loaders exhaust memory, allocate what
// they announced or leak, read through the real loaders with their real
// budgets (testing/data/repro; see its README).
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "alloc_probe.h"
#include "cmn/archive.h"
#include "pq/dataobject.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "records_test_util.h"
#include "sandbox.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

wxString Repro(const char* name) { return wxString::FromUTF8(testing_sandbox::DataFile(std::string("repro/") + name)); }

std::string Bytes(const char* name) {
  std::ifstream in(Repro(name).utf8_string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A list the load must leave as it was.
class ReproTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.name = "Mine";
    list.AddRecord(records_test::MakeRecord("kept"));
  }
  void ExpectListKept() {
    EXPECT_EQ(list.name, "Mine");
    EXPECT_EQ(records_test::Texts(list), std::vector<std::string>{"kept"});
  }
  pq::RecordList list;
};

}  // namespace

// A read refused at its budget has built no more than a few times the
// budget: strings and blocks double as their bytes arrive, and a doubling
// holds the old buffer and the new one at once.
constexpr std::uint64_t kBudget = 32 * kMiB;
constexpr std::uint64_t kMostBuilt = 3 * kBudget + 4 * kMiB;

// Nine texts of 255 MiB from 2.3 MB: refused at the budget. (With the file
// budget of 512 MiB the same happens later; core_bench measures it.)
TEST_F(ReproTest, TextBombIsRefusedAtItsBudget) {
  testing_alloc::Probe probe;
  EXPECT_THROW(pq::LoadRecordListFile(list, Repro("text-bomb.pqs"), kBudget), cmn::archive_too_large);
  EXPECT_LT(probe.Peak(), kMostBuilt);
  ExpectListKept();
}

// One record of 87 KB whose item block holds nine items of 256 MiB: it
// loads, and unpacking it is refused at the item block's budget.
TEST_F(ReproTest, ItemsBombLoadsButItsBlockIsRefusedWhenUnpacked) {
  pq::RecordList loaded;
  pq::LoadRecordListFile(loaded, Repro("items-bomb.pqs"));
  ASSERT_EQ(loaded.GetCount(), 1u);
  const pq::RecordPtr record = loaded.GetRecord(0);
  const pq::ItemBlockLimits saved = pq::GetItemBlockLimits();
  pq::SetItemBlockLimits({saved.packed, kBudget});
  testing_alloc::Probe probe;
  EXPECT_THROW(record->CreateDataObject(&loaded), cmn::archive_too_large);
  EXPECT_LT(probe.Peak(), kMostBuilt);
  pq::SetItemBlockLimits(saved);
}

// A few dozen bytes announcing a block of 256 MiB.
TEST_F(ReproTest, AnnouncedBlocksAreNotAllocated) {
  {
    testing_alloc::Probe probe;
    EXPECT_ANY_THROW(pq::LoadRecordListFile(list, Repro("record-claims-256MiB.pqs")));
    EXPECT_LT(probe.Largest(), kMiB);
    ExpectListKept();
  }
  {
    // A record's item block: the text index (4 bytes), then the block.
    const std::string bytes = Bytes("block-claims-256MiB.bin");
    ASSERT_EQ(bytes.size(), 82u);
    pq::Record record;
    std::memcpy(&record.textIndex, bytes.data(), 4);
    record.items.assign(bytes.data() + 4, bytes.size() - 4);
    testing_alloc::Probe probe;
    EXPECT_ANY_THROW(record.CreateDataObject(nullptr));
    EXPECT_LT(probe.Largest(), kMiB);
  }
}

// A file cut inside its first record: the half-read record is freed.
TEST_F(ReproTest, ALoadCutInsideARecordFreesIt) {
  {
    pq::RecordList warmUp;  // the library's first-use tables are not a leak
    EXPECT_ANY_THROW(pq::LoadRecordListFile(warmUp, Repro("leak-record-truncated.pqs")));
  }
  testing_alloc::Probe probe;
  {
    pq::RecordList loaded;
    EXPECT_ANY_THROW(pq::LoadRecordListFile(loaded, Repro("leak-record-truncated.pqs")));
  }
  EXPECT_EQ(probe.Live(), 0) << "bytes left behind";
}

// A history file one of whose lists names a null record (found by fuzzing):
// refused as damaged, the history as it was.
TEST(ReproHistory, ANullRecordInAListFailsTheLoad) {
  pq::History history;
  history.CreateDefaultLists();
  history.GetMainList()->AddRecord(records_test::MakeRecord("kept"));
  const std::vector<pq::RecordList*> before = history.GetLists();
  EXPECT_THROW(history.Load(Repro("history-null-record.pastiq_history")), boost::archive::archive_exception);
  EXPECT_EQ(history.GetLists(), before);
  EXPECT_EQ(records_test::Texts(*history.GetMainList()), std::vector<std::string>{"kept"});
}
