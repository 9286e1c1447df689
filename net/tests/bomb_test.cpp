// A trusted peer's record whose item block unpacks far past the budget it is
// read within. Received, it is kept as it came; showing or pasting it (both
// build its data object on the GUI thread) is refused within the budget, and
// sending it on passes the block as it came, never unpacked.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "alloc_probe.h"
#include "cmn/iarchive.h"
#include "net/send.h"
#include "net_fixture.h"
#include "pq/dataobject.h"

using namespace nettest;

namespace {

// The budget lowered, so that a bomb of a few kilobytes reaches it.
struct LowItemBudget {
  explicit LowItemBudget(std::uint64_t unpacked) : saved(pq::GetItemBlockLimits()) {
    pq::SetItemBlockLimits({saved.packed, unpacked});
  }
  ~LowItemBudget() { pq::SetItemBlockLimits(saved); }
  pq::ItemBlockLimits saved;
};

std::string Bytes(const cmn::mblock<char>& block) { return std::string(block.data(), block.size()); }

TEST(ReceivedBomb, ShowingPastingOrSendingItOnStaysWithinTheItemBlockBudget) {
  constexpr std::uint64_t kBudget = 256 * 1024;
  LowItemBudget budget(kBudget);
  Peer laptop("127.0.0.2");
  Peer desktop("127.0.0.3");
  Peer tablet("127.0.0.4");
  desktop.Trust("127.0.0.2", "", "Main");
  tablet.Trust("127.0.0.3", "", "Main");
  auto bomb = boost::make_shared<pq::Record>();
  bomb->text = "[bomb]";
  bomb->items = BombItemBlock(16u << 20);
  ASSERT_LT(bomb->items.size(), 128u * 1024);

  ASSERT_TRUE(net::SendRecord(laptop.server.get(), bomb, desktop.Where()));
  ASSERT_TRUE(RunUntil([&] { return desktop.Main().GetCount() == 1; }));
  const pq::RecordPtr received = desktop.Main().GetRecord(0);
  ASSERT_EQ(Bytes(received->items), Bytes(bomb->items));

  {
    testing_alloc::Probe probe;
    EXPECT_THROW(received->CreateDataObject(&desktop.Main()), cmn::archive_too_large);
    EXPECT_LT(probe.Peak(), 4 * kBudget) << "unpacked past its budget";
  }
  {
    testing_alloc::Probe probe;
    ASSERT_TRUE(net::SendRecord(desktop.server.get(), received, tablet.Where()));
    EXPECT_LT(probe.Peak(), 4 * received->items.size() + kBudget) << "unpacked to be sent";
  }
  ASSERT_TRUE(RunUntil([&] { return tablet.Main().GetCount() == 1; }));
  EXPECT_EQ(Bytes(tablet.Main().GetRecord(0)->items), Bytes(bomb->items));
}

}  // namespace
