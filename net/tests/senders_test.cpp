// How many senders one destination gets: a host that takes connections and
// never answers must cost a bounded number of threads and descriptors,
// however often records are captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "appnotify.h"
#include "net/send.h"
#include "net_fixture.h"
#include "servercore.h"

using namespace nettest;

namespace {

// The server's limits are used directly, so the tests follow them if they change.
constexpr std::size_t kTurns = net::ServerCore::kMaxSendersPerDestination;
constexpr std::size_t kWaiting = net::ServerCore::kMaxWaitingPerDestination;

// A destination that holds every connection until it is let go, then takes
// each record and notes its text; it counts the connections open at once.
class HeldDestination {
 public:
  HeldDestination()
      : server_("127.0.0.4", [this](net::Socket& s) { Serve(s); }) {}
  // The destructor releases any held connections, so Serve returns and the server's threads can
  // end when server_ is destroyed.
  ~HeldDestination() { LetGo(); }

  NetworkAddress Where() const { return server_.Where(); }
  // held_ is changed under lock_ so that a Serve thread cannot miss the notification between
  // checking its predicate and starting to wait.
  void LetGo() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = false;
    changed_.notify_all();
  }
  // open_ is atomic because every Serve thread changes it while tests poll it.
  int Open() const { return open_; }
  int Connections() const { return server_.Connections(); }
  std::set<std::string> Texts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
  }

 private:
  void Serve(net::Socket& s) {
    ++open_;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The predicate returns once LetGo has run. After 20 s without release the connection is
      // served anyway.
      changed_.wait_for(guard, 20s, [this] { return !held_; });
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The server answers only a peer that opens with the handshake constant: it echoes the
    // constant, reads the query, accepts, then reads one length-prefixed record decoded within a 1
    // MiB budget.
    if (net::ReadUInt32(s, end) == net::HANDSHAKE_MAGIC) {
      net::WriteUInt32(s, net::HANDSHAKE_MAGIC, end);
      net::QueryInfo query;
      net::ReadMessage(s, query, end);
      net::ReplyInfo reply;
      reply.result = net::RESULT_ACCEPTED;
      reply.version = 3000003;
      net::WriteMessage(s, reply, end);
      std::vector<char> payload(net::ReadUInt32(s, end));
      net::ReadExact(s, payload.data(), payload.size(), end);
      pq::Record record;
      net::DecodeObject(payload.data(), payload.size(), record, 1 << 20);
      std::lock_guard<std::mutex> guard(lock_);
      // The text is stored under lock_ because several connections can finish at once.
      texts_.insert(record.text);
    }
    --open_;
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = true;
  std::set<std::string> texts_;
  std::atomic<int> open_{0};
  ScriptedServer server_;  // last: its threads end before the rest goes
};

TEST(Senders, ADestinationGetsTwoAtOnceAndASmallQueueWhoseOldestIsDropped) {
  Peer laptop("127.0.0.2", false);
  HeldDestination destination;
  Peer desktop("127.0.0.3");
  desktop.Trust("127.0.0.2", "", "Main");
  const std::size_t sends = kTurns + kWaiting + 3;
  for (std::size_t i = 1; i <= sends; ++i)
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("r" + std::to_string(i)), destination.Where()));
  // Only kTurns connections may open while the destination holds them; the rest wait in the
  // sender's queue.
  ASSERT_TRUE(RunUntil([&] { return destination.Open() == static_cast<int>(kTurns); }));
  // A record to elsewhere, sent after them, has arrived: no more of them
  // connected meanwhile.
  ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("elsewhere"), desktop.Where()));
  ASSERT_TRUE(RunUntil([&] { return desktop.Main().GetCount() == 1; }));
  // The record to the other peer was sent last, so once it arrives every earlier send to the held
  // destination has been handled; the connection count still equals kTurns.
  EXPECT_EQ(destination.Connections(), static_cast<int>(kTurns));
  // The three oldest waiting ones were dropped at once, each logged.
  const std::string failure = "Info: Failed to send object to 127.0.0.4:" + std::to_string(destination.Where().port);
  const auto failures = [&] {
    const std::vector<std::string> lines = laptop.services.Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), failure));
  };
  EXPECT_EQ(failures(), 3u);
  // Those running and those waiting (the one to elsewhere ends).
  EXPECT_TRUE(RunUntil([&] { return laptop.server->GetSenderCount() == kTurns + kWaiting; }));
  // One start notice is for the record sent elsewhere; queued records produce none.
  EXPECT_EQ(laptop.NoticeCount(ID_NOTIFY_TRANSFER_START), 1u + kTurns) << "only the running ones started";

  destination.LetGo();
  // Every send, dropped ones included, ends with a done notice: the total is sends plus the one
  // sent elsewhere.
  ASSERT_TRUE(RunUntil([&] { return laptop.NoticeCount(ID_NOTIFY_SEND_DONE) == sends + 1; }));
  std::set<std::string> expected;
  for (std::size_t i = 1; i <= sends; ++i)
    if (i <= kTurns || i > kTurns + 3) expected.insert("r" + std::to_string(i));
  EXPECT_TRUE(RunUntil([&] { return destination.Texts() == expected; }));
  EXPECT_EQ(laptop.NoticeCount(ID_NOTIFY_SEND_FAILED), 3u);
  // Releasing the destination adds no failures: each record still queued is delivered.
  EXPECT_EQ(failures(), 3u);
  ASSERT_TRUE(RunUntil([&] { return laptop.server->GetSenderCount() == 0; }));
}

TEST(Senders, EachDestinationHasTurnsOfItsOwn) {
  Peer laptop("127.0.0.2", false);
  HeldDestination dead;
  Peer desktop("127.0.0.3");
  desktop.Trust("127.0.0.2", "", "Main");
  // This exactly fills the running and waiting slots, so nothing is dropped and no failure is
  // logged.
  for (std::size_t i = 0; i < kTurns + kWaiting; ++i)
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("held"), dead.Where()));
  ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("elsewhere"), desktop.Where()));
  EXPECT_TRUE(RunUntil([&] { return desktop.Main().GetCount() == 1; }));
  const std::string sent = "Info: Object sent to 127.0.0.3:" + std::to_string(desktop.Port());
  EXPECT_TRUE(RunUntil([&] { return laptop.services.Has(sent); }));
  // Only the delivery elsewhere appears among the transfer lines; records queued for the held
  // destination log nothing while they wait.
  EXPECT_EQ(laptop.services.TransferLines(), std::vector<std::string>{sent});
}

TEST(Senders, WhatWaitsForItsTurnAtExitIsDroppedWithoutAWord) {
  Peer laptop("127.0.0.2", false);
  HeldDestination destination;
  for (std::size_t i = 0; i < kTurns + kWaiting; ++i)
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord("late"), destination.Where()));
  ASSERT_TRUE(RunUntil([&] { return destination.Open() == static_cast<int>(kTurns); }));
  const auto start = std::chrono::steady_clock::now();
  // The held connections would wait 20 s, so finishing within 5 s shows Shutdown does not wait for
  // them to be served.
  laptop.server->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(laptop.server->GetSenderCount(), 0u);
  // Neither the running nor the waiting sends leave a transfer line, and the destination receives
  // no record.
  EXPECT_EQ(laptop.services.TransferLines(), std::vector<std::string>{});
  EXPECT_EQ(destination.Texts(), std::set<std::string>{});
}

}  // namespace
