// What received records do to the list they are filed into: only what the
// list keeps is added, a slice per turn of the loop, so that a peer's list
// of hundreds of thousands of records does not hold the GUI thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <boost/make_shared.hpp>

#include "appnotify.h"
#include "filing.h"
#include "net/send.h"
#include "net_fixture.h"

using namespace nettest;

namespace {

// Counts what a list is told, and in which turn of the loop (Turn()).
class Watcher : public pq::RecordListObserver {
 public:
  explicit Watcher(pq::RecordList& list) : list_(list) { list_.AddObserver(this); }
  ~Watcher() override { list_.RemoveObserver(this); }
  void OnRecordAdded(const pq::RecordPtr&) override { ++addedInTurn[turn]; ++added; }
  void OnRecordRemoving(const pq::RecordPtr&) override { ++removed; }
  void OnRecordMovedToFront(unsigned) override {}
  void OnRecordListCleared() override {}
  void OnRecordListReset() override {}
  // Marks the next turn; the tests' loop calls it once a turn.
  bool Turn() {
    ++turn;
    return false;
  }

  int turn = 0;
  std::map<int, int> addedInTurn;
  int added = 0;
  int removed = 0;

 private:
  pq::RecordList& list_;
};

std::unique_ptr<pq::RecordList> Numbered(int count, const std::string& prefix = "r") {
  auto list = std::make_unique<pq::RecordList>();
  list->name = "Sent";
  list->dropOldest = false;  // as long as it is made
  for (int i = count; i >= 1; --i) list->AddRecord(TextRecord(prefix + std::to_string(i)));  // r1 first
  return list;
}

std::vector<std::string> Sequence(int from, int to, const std::string& prefix = "r") {
  std::vector<std::string> texts;
  for (int i = from; i <= to; ++i) texts.push_back(prefix + std::to_string(i));
  return texts;
}

struct Filing : ::testing::Test {
  Peer laptop{"127.0.0.2", false};
  Peer desktop{"127.0.0.3"};
  pq::RecordList& inbox = desktop.AddList("Inbox");

  Filing() { desktop.Trust("127.0.0.2", "", "Inbox"); }

  // Sends `list` and runs the loop until its notice has been handled and
  // the filing has ended (nothing waits for a later turn).
  void Receive(const pq::RecordList& list, Watcher* watcher = nullptr) {
    const std::size_t notices = desktop.NoticeCount(ID_NOTIFY_LIST_RECEIVED);
    ASSERT_TRUE(net::SendRecordList(laptop.server.get(), &list, desktop.Where()));
    ASSERT_TRUE(RunUntil([&] {
      if (watcher) watcher->Turn();
      return desktop.NoticeCount(ID_NOTIFY_LIST_RECEIVED) > notices && !desktop.server->IsFiling();
    }));
  }
};

TEST_F(Filing, OnlyWhatTheTargetKeepsIsAdded) {
  const struct {
    const char* what;
    unsigned limit;
    bool dropOldest;
    int held;      // "old1".. (old1 first) before
    int received;  // r1.. (r1 first)
    std::vector<std::string> after;
    int adds;
  } cases[] = {
      {"a list that drops its oldest keeps its limit of the newest", 100, true, 5, 5000, Sequence(1, 100), 100},
      {"what fits beside its own, when it has room", 5, true, 5, 3,
       [] {
         auto v = Sequence(1, 3);
         v.push_back("old1");
         v.push_back("old2");
         return v;
       }(),
       3},
      {"a list that does not drop keeps what fits", 10, false, 7, 5,
       [] {
         auto v = Sequence(1, 3);
         for (auto& o : Sequence(1, 7, "old")) v.push_back(o);
         return v;
       }(),
       3},
      {"a full list that does not drop keeps nothing", 3, false, 3, 4, Sequence(1, 3, "old"), 0},
  };
  for (const auto& c : cases) {
    inbox.Clear();
    inbox.maxRecords = c.limit;
    inbox.dropOldest = c.dropOldest;
    for (int i = c.held; i >= 1; --i) inbox.AddRecord(TextRecord("old" + std::to_string(i)));
    Watcher watcher(inbox);
    Receive(*Numbered(c.received));
    EXPECT_EQ(Texts(inbox), c.after) << c.what;
    EXPECT_EQ(watcher.added, c.adds) << c.what << ": records were added only to be dropped";
  }
}

TEST_F(Filing, ASingleRecordIsNotAddedToAFullListThatDoesNotDrop) {
  inbox.maxRecords = 2;
  inbox.dropOldest = false;
  inbox.AddRecord(TextRecord("old2"));
  inbox.AddRecord(TextRecord("old1"));
  ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("one too many"), desktop.Where()));
  ASSERT_TRUE(RunUntil([&] { return desktop.NoticeCount(ID_NOTIFY_RECORD_RECEIVED) == 1; }));
  EXPECT_EQ(Texts(inbox), (std::vector<std::string>{"old1", "old2"}));
  EXPECT_EQ(desktop.services.animations, 0);
}

TEST_F(Filing, ALongListIsFiledASliceAtATurnOfTheLoop) {
  desktop.server->SetFilingSlice(10);
  inbox.maxRecords = 1000;
  Watcher watcher(inbox);
  Receive(*Numbered(35), &watcher);
  EXPECT_EQ(Texts(inbox), Sequence(1, 35));
  EXPECT_EQ(watcher.added, 35);
  EXPECT_GE(watcher.addedInTurn.size(), 4u);
  for (const auto& turn : watcher.addedInTurn) EXPECT_LE(turn.second, 10) << "turn " << turn.first;
}

TEST_F(Filing, TheRestOfASlicedListGoesWhereItsListIsAtEachTurn) {
  desktop.server->SetFilingSlice(10);
  inbox.maxRecords = 1000;
  ASSERT_TRUE(net::SendRecordList(laptop.server.get(), Numbered(35).get(), desktop.Where()));
  // Until the first slice is in.
  ASSERT_TRUE(RunUntil([&] { return inbox.GetCount() > 0; }));
  ASSERT_EQ(inbox.GetCount(), 10u);
  // The user renames the list meanwhile: the rest has no list to go to.
  inbox.name = "Renamed";
  ASSERT_TRUE(RunUntil([&] { return !desktop.server->IsFiling(); }));
  EXPECT_EQ(inbox.GetCount(), 10u);
  // A list of the old name takes what comes next.
  pq::RecordList& again = desktop.AddList("Inbox");
  Receive(*Numbered(3, "n"));
  EXPECT_EQ(Texts(again), Sequence(1, 3, "n"));
}

TEST_F(Filing, WhatIsStillBeingFiledIsFiledAtOnceForTheSaveAtTheEnd) {
  desktop.server->SetFilingSlice(10);
  inbox.maxRecords = 1000;
  ASSERT_TRUE(net::SendRecordList(laptop.server.get(), Numbered(35).get(), desktop.Where()));
  ASSERT_TRUE(RunUntil([&] { return inbox.GetCount() > 0; }));
  ASSERT_TRUE(desktop.server->IsFiling());
  desktop.server->FileReceived();
  EXPECT_FALSE(desktop.server->IsFiling());
  EXPECT_EQ(Texts(inbox), Sequence(1, 35));
}

// --- The bound on what the history holds together ---------------------------

struct ContentLimit {
  explicit ContentLimit(std::uint64_t bytes) { pq::History::SetContentLimit(bytes); }
  ~ContentLimit() { pq::History::SetContentLimit(pq::History::kDefaultContentLimit); }
};

// A whole transfer from the laptop's address by a raw client: a history,
// which no sender of ours sends.
void SendRaw(Peer& to, int kind, const cmn::mblock<char>& body) {
  RawClient c;
  ASSERT_TRUE(c.Connect("127.0.0.2", to.Port(), to.address) && c.Handshake() && c.Query("someone", kind));
  ASSERT_EQ(c.Reply().result, net::RESULT_ACCEPTED);
  ASSERT_TRUE(c.WriteFrame(body));
  c.WaitClosed();
}

TEST_F(Filing, AnObjectThatWouldTakeTheHistoryPastItsBoundIsRefusedWholeAndLogged) {
  inbox.AddRecord(TextRecord("held"));
  desktop.Main().AddRecord(TextRecord("main"));
  // Room for about 10 KB more than the history holds.
  ContentLimit limit(desktop.history.StoredSize() + 10000);
  // One record a turn: each would fit on its own.
  desktop.server->SetFilingSlice(1);
  const std::string big(4000, 'x');
  const auto three = [&] {
    auto list = std::make_unique<pq::RecordList>();
    for (const char* t : {"c", "b", "a"}) list->AddRecord(TextRecord(t + big));
    return list;
  };
  pq::History history;
  history.CreateDefaultLists();
  history.GetMainList()->AddRecord(TextRecord("h1" + big));
  history.GetMainList()->AddRecord(TextRecord("h2" + big));
  history.GetMainList()->AddRecord(TextRecord("h3" + big));
  const struct {
    const char* what;
    int kind;
    cmn::mblock<char> body;
    int notice;
  } cases[] = {
      {"a record larger than the room", net::KIND_RECORD, net::EncodeObject(*TextRecord(std::string(20000, 'x'))),
       ID_NOTIFY_RECORD_RECEIVED},
      {"a list whose records fit one by one, not together", net::KIND_RECORD_LIST, net::EncodeObject(*three()),
       ID_NOTIFY_LIST_RECEIVED},
      {"a history whose records fit one by one, not together", net::KIND_HISTORY, net::EncodeObject(history),
       ID_NOTIFY_HISTORY_RECEIVED},
  };
  const std::string refused =
      "Info: Data received from 127.0.0.2 not added to \"Inbox\": the history would grow past what its file can hold.";
  for (const auto& c : cases) {
    const std::size_t notices = desktop.NoticeCount(c.notice);
    const std::size_t logged = desktop.services.Count();
    SendRaw(desktop, c.kind, c.body);
    ASSERT_TRUE(RunUntil([&] { return desktop.NoticeCount(c.notice) > notices && !desktop.server->IsFiling(); }))
        << c.what;
    EXPECT_EQ(Texts(inbox), std::vector<std::string>{"held"}) << c.what;
    EXPECT_EQ(Texts(desktop.Main()), std::vector<std::string>{"main"}) << c.what;
    const std::vector<std::string> lines = desktop.services.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(logged), lines.end()),
              std::vector<std::string>{refused})
        << c.what;
    EXPECT_EQ(desktop.services.animations, 0) << c.what;
  }
  // What fits still comes in.
  ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("small"), desktop.Where()));
  EXPECT_TRUE(RunUntil([&] { return inbox.GetCount() == 2; }));
}

// --- What a received object brings ------------------------------------------

TEST(RecordsToFile, AreTheNewestAListCanKeepLastFirstEachOnce) {
  const std::unique_ptr<pq::RecordList> list = Numbered(1500);
  list->AddRecord(list->GetRecord(3));  // r4 at the front as well
  const std::vector<pq::RecordPtr> records = net::RecordsToFile(*list);
  ASSERT_EQ(records.size(), pq::RecordList::kRecordLimit);
  // Added in this order, they end at the front as the list had them; a
  // record twice in the list goes in once, where it first goes in.
  EXPECT_EQ(records.front()->text, "r1000");
  EXPECT_EQ(records.back()->text, "r1");
  EXPECT_EQ(records[records.size() - 4]->text, "r4");
  EXPECT_EQ(records[records.size() - 5]->text, "r5");
}

TEST(RecordsToFile, OfAHistoryTakeItsListsInOrder) {
  pq::History history;
  history.CreateDefaultLists();
  const pq::RecordPtr shared = TextRecord("shared");
  history.GetMainList()->AddRecord(TextRecord("m2"));
  history.GetMainList()->AddRecord(shared);
  auto* work = new pq::RecordList;
  work->name = "Work";
  work->AddRecord(TextRecord("w2"));
  work->AddRecord(shared);
  work->AddRecord(TextRecord("w1"));
  history.InsertRecordList(work, 1);
  std::vector<std::string> texts;
  for (const pq::RecordPtr& r : net::RecordsToFile(history)) texts.push_back(r->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"m2", "shared", "w2", "w1"}));
}

}  // namespace
