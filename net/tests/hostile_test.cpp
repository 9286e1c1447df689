// Peers that break the protocol: each is dropped within its bounds while the
// other side goes on serving a good peer at the same time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <wx/mstream.h>
#include <wx/zstream.h>

#include "appnotify.h"
#include "net/send.h"
#include "net_fixture.h"
#include "sanitizer.h"
#include "servercore.h"

using namespace nettest;

namespace {

constexpr auto kControl = 1000ms;
constexpr auto kProgress = 1000ms;
// What a drop may take beyond its own deadline on a loaded machine (and in
// a sanitizer's build, several times slower).
constexpr auto kSlack = 3000ms * testing_sanitizer::kSlowdown;

// Writes `bytes` on a copy of the socket, `piece` bytes every `pause`, until
// they are out or the connection is gone.
void Drip(net::Socket& socket, std::string bytes, std::chrono::milliseconds pause, std::size_t piece = 1) {
  std::thread([fd = dup(socket.Fd()), bytes, pause, piece] {
    net::Socket s(fd);
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      if (std::chrono::steady_clock::now() > end) return;
      try {
        net::WriteExact(s, bytes.data() + at, n, end);
      } catch (const net::e_failed&) {
        return;
      }
      std::this_thread::sleep_for(pause);
    }
  }).detach();
}

// Printable text that does not compress.
std::string RandomText(std::size_t size) {
  std::string text;
  for (std::uint32_t x = 1; text.size() < size; x = x * 1103515245u + 12345u) text += static_cast<char>('!' + (x >> 16) % 90);
  return text;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Hostile : ::testing::Test {
  ShortTimeouts timeouts{kControl, kProgress};
  Peer laptop{"127.0.0.2"};
  Peer desktop{"127.0.0.3"};
  pq::RecordList& inbox = desktop.AddList("Inbox");
  const std::string hostileAddress = "127.0.0.5";

  Hostile() {
    desktop.Trust("127.0.0.2", "", "Inbox");
    desktop.Trust(hostileAddress, "", "Inbox");  // trusted, to reach the payload
  }

  // The good client's record arrives while the attack goes on.
  void GoodClientIsServed(const std::string& text) {
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord(text), desktop.Where()));
    EXPECT_TRUE(RunUntil([&] {
      for (const pq::RecordPtr& r : inbox.GetRecords())
        if (r->text == text) return true;
      return false;
    })) << "the good client was not served";
  }

  // Up to the accepted reply, as a trusted client.
  bool Accepted(RawClient& c, int kind = net::KIND_RECORD) {
    return c.Connect(hostileAddress, desktop.Port(), desktop.address) && c.Handshake() && c.Query("eve", kind) &&
           c.Reply().result == net::RESULT_ACCEPTED;
  }
};

struct Attack {
  const char* what;
  // Runs the attack up to where the server must drop it.
  std::function<bool(Hostile&, RawClient&)> start;
  // How long the drop may take.
  std::chrono::milliseconds within;
  bool logsReadFailure;
};

TEST_F(Hostile, EveryAttackIsDroppedWithinItsBoundsWhileAGoodClientIsServed) {
  const Attack attacks[] = {
      {"a query length above its cap",
       [](Hostile& h, RawClient& c) {
         if (!c.Connect(h.hostileAddress, h.desktop.Port(), h.desktop.address) || !c.Handshake()) return false;
         c.WriteUInt32(0xFFFFFFFFu);
         return true;
       },
       kSlack, false},
      {"a payload length above its cap",
       [](Hostile& h, RawClient& c) {
         if (!h.Accepted(c)) return false;
         c.WriteUInt32(0xFFFFFFF0u);
         return true;
       },
       kSlack, false},
      {"a query that inflates without end",
       [](Hostile& h, RawClient& c) {
         // Made before the connection: its deadline is short.
         const cmn::mblock<char> bomb =
             Deflate("22 serialization::archive 18 0 0 20000000 " + std::string(20000000, 'a') + " 0 3000003 0 1");
         if (!c.Connect(h.hostileAddress, h.desktop.Port(), h.desktop.address) || !c.Handshake()) return false;
         c.WriteFrame(bomb);
         return true;
       },
       kSlack, true},
      {"a payload that is no archive",
       [](Hostile& h, RawClient& c) {
         if (!h.Accepted(c)) return false;
         c.WriteFrame(Deflate("22 serialization::archive 18 1 0 \nnonsense"));
         return true;
       },
       kSlack, true},
      {"a history whose list names a class id never announced",
       [](Hostile& h, RawClient& c) {
         pq::History history;
         history.CreateDefaultLists();
         history.GetMainList()->AddRecord(TextRecord("forged"));
         std::string text = Inflate(net::EncodeObject(history));
         // The search list's pointer, the second of the vector, names class 9.
         const std::size_t at = text.find(" 10 SearchList");
         if (at == std::string::npos) return false;
         const std::size_t id = text.rfind(' ', at - 1);
         text.replace(id + 1, at - id - 1, "9");
         const cmn::mblock<char> forged = Deflate(text);
         if (!h.Accepted(c, net::KIND_HISTORY)) return false;
         c.WriteFrame(forged);
         return true;
       },
       kSlack, true},
      {"a query dripped a byte at a time",
       [](Hostile& h, RawClient& c) {
         if (!c.Connect(h.hostileAddress, h.desktop.Port(), h.desktop.address) || !c.Handshake()) return false;
         net::QueryInfo q;
         q.user = "eve";
         q.kind = 0;
         q.version = 3000003;
         Drip(c.socket, Frame(net::EncodeObject(q)), 100ms);
         return true;
       },
       kControl + kSlack, false},
      {"a payload dripped a byte at a time",
       [](Hostile& h, RawClient& c) {
         if (!h.Accepted(c)) return false;
         c.WriteUInt32(5000);
         Drip(c.socket, std::string(5000, 'x'), 20ms);
         return true;
       },
       kProgress + kSlack, false},
      {"a peer that says nothing",
       [](Hostile& h, RawClient& c) { return c.Connect(h.hostileAddress, h.desktop.Port(), h.desktop.address); },
       kControl + kSlack, false},
      {"a payload that stops after its length",
       [](Hostile& h, RawClient& c) {
         if (!h.Accepted(c)) return false;
         c.WriteUInt32(400u << 20);
         c.Write(std::string(3000, 'x'));
         return true;
       },
       kProgress + kSlack, false},
  };
  int n = 0;
  for (const Attack& a : attacks) {
    const std::size_t logged = desktop.services.Count();
    const auto start = std::chrono::steady_clock::now();
    RawClient hostile;
    ASSERT_TRUE(a.start(*this, hostile)) << a.what;
    GoodClientIsServed("good " + std::to_string(++n));
    EXPECT_TRUE(hostile.WaitClosed(a.within + 2s)) << a.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, a.within) << a.what;
    ASSERT_TRUE(RunUntil([&] { return desktop.server->GetReceiverCount() == 0; })) << a.what;
    EXPECT_EQ(inbox.GetCount(), static_cast<unsigned>(n)) << a.what << ": something of it was added";
    const std::vector<std::string> lines = desktop.services.Lines();
    const bool readFailure = lines.size() > logged && lines.back() == "Info: Failed to read data received from 127.0.0.5";
    EXPECT_EQ(readFailure, a.logsReadFailure) << a.what;
  }
}

// Each log line costs a real entry (the log keeps the last 1000) and a
// notice to the GUI thread. A query that does not decode from an address a
// trusted entry names may be a peer of another version: worth one line.
TEST_F(Hostile, BeforeTheTrustCheckOnlyATrustedAddressIsLoggedAndOnceAMinute) {
  const cmn::mblock<char> nonsense = Deflate("this is no archive");
  const struct {
    const char* what;
    std::function<bool(RawClient&)> send;
  } garbage[] = {
      {"a wrong handshake", [](RawClient& c) { return c.WriteUInt32(0x01020304); }},
      {"a query that does not decode", [&](RawClient& c) { return c.Handshake() && c.WriteFrame(nonsense); }},
      {"a query that is no zlib stream", [](RawClient& c) { return c.Handshake() && c.Write(std::string("\x05\0\0\0hello", 9)); }},
      {"a query cut short", [](RawClient& c) { return c.Handshake() && c.WriteUInt32(100) && c.Write("abc"); }},
  };
  for (const char* from : {"127.0.0.9", hostileAddress.c_str()}) {  // untrusted, trusted
    for (const auto& g : garbage) {
      for (int i = 0; i < 5; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Connect(from, desktop.Port(), desktop.address)) << g.what;
        ASSERT_TRUE(g.send(c)) << g.what;
        c.socket.Shutdown();
      }
    }
  }
  ASSERT_TRUE(RunUntil([&] { return desktop.NoticeCount(ID_NOTIFY_RECEIVER_ENDED) == 2 * 4 * 5; }));
  const std::string failure = "Info: Failed to read data received from 127.0.0.5";
  EXPECT_EQ(desktop.services.TransferLines(), std::vector<std::string>{failure});

  // Past the trust check, every failure.
  for (int i = 0; i < 2; ++i) {
    RawClient trusted;
    ASSERT_TRUE(Accepted(trusted));
    trusted.WriteFrame(nonsense);
    EXPECT_TRUE(RunUntil([&] { return desktop.services.Count() == 3u + i; }));
  }
  EXPECT_EQ(desktop.services.TransferLines(), std::vector<std::string>(3, failure));
}

// Each piece in time, the whole never: 17 bytes a second kept a transfer
// open for as long as the peer liked. (The sender moves its payload through
// the same deadlines.)
TEST(WholeTransfer, APayloadArrivingTooSlowlyAsAWholeIsDropped) {
  // Pieces get 2 s, the whole payload 2 s as well (nothing per 64 KiB).
  ShortTimeouts timeouts(2s, 2s, 2s, 0ms);
  Peer desktop{"127.0.0.3"};
  desktop.Trust("127.0.0.2", "", "Main");
  // A client sending a piece every 300 ms: about 8 s in all.
  const cmn::mblock<char> slow = net::EncodeObject(*TextRecord(RandomText(32 * 1024)));
  ASSERT_GT(slow.size(), 20u * 1024);
  RawClient client;
  ASSERT_TRUE(client.Connect("127.0.0.2", desktop.Port(), desktop.address));
  ASSERT_TRUE(client.Handshake() && client.Query("me", net::KIND_RECORD));
  ASSERT_EQ(client.Reply().result, net::RESULT_ACCEPTED);
  const auto start = std::chrono::steady_clock::now();
  Drip(client.socket, Frame(slow), 300ms, net::CHUNK_SIZE);
  EXPECT_TRUE(client.WaitClosed(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(RunUntil([&] { return desktop.server->GetReceiverCount() == 0; }));
  EXPECT_EQ(desktop.Main().GetCount(), 0u);
  EXPECT_GE(desktop.NoticeValues(ID_NOTIFY_RECEIVE_PROGRESS).size(), 3u) << "pieces did arrive in time";
}

TEST_F(Hostile, APayloadIsHeldOnlyAsFarAsItHasArrived) {
  RawClient hostile;
  ASSERT_TRUE(Accepted(hostile));
  const long before = ResidentKiB();
  hostile.WriteUInt32(500u << 20);  // announced, never sent
  hostile.Write(std::string(2048, 'x'));
  ASSERT_TRUE(RunUntil([&] { return desktop.NoticeValues(ID_NOTIFY_RECEIVE_PROGRESS).size() >= 3; }));
  EXPECT_LT(ResidentKiB() - before, 20 * 1024) << "the announced length was allocated";
  EXPECT_TRUE(hostile.WaitClosed(kProgress + kSlack));
}

TEST_F(Hostile, FiveHundredConnectionsAtOnceAreHeldWithinTheCapsAndLockNoTrustedPeerOut) {
  const struct {
    int addresses;
    std::size_t least;  // receivers the caps let the flood hold at once
  } cases[] = {
      {1, net::ServerCore::kMaxReceiversPerPeer},
      {100, net::ServerCore::kMaxReceivers},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 500; ++i) {
      auto client = std::make_unique<RawClient>();
      const std::string from = "127.0.1." + std::to_string(1 + i % c.addresses);
      ASSERT_TRUE(client->socket.Open(net::Endpoint{Address(from), 0}));
      ASSERT_TRUE(client->socket.StartConnect(net::Endpoint{Address(desktop.address), desktop.Port()}));
      flood.push_back(std::move(client));
    }
    std::size_t most = 0;
    const auto watch = [&] { most = std::max(most, desktop.server->GetReceiverCount()); };
    // Let the flood fill the server first.
    RunUntil([&] {
      watch();
      return false;
    }, 300ms);
    const std::string text = "through the flood " + std::to_string(++n);
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), TextRecord(text), desktop.Where()));
    EXPECT_TRUE(RunUntil([&] {
      watch();
      return inbox.GetCount() == static_cast<unsigned>(n) && inbox.GetRecord(0)->text == text;
    })) << c.addresses << " addresses: the trusted peer was locked out";
    // At a cap the oldest of those still waiting for a query are woken to
    // end; their threads count until they are gone.
    EXPECT_LE(most, net::ServerCore::kMaxReceiverThreads) << c.addresses << " addresses";
    EXPECT_GE(most, c.least) << "the caps were not reached";
    flood.clear();
    ASSERT_TRUE(RunUntil([&] { return desktop.server->GetReceiverCount() == 0; }, kControl + 10s));
  }
}

// Any local user can open connections from the trusted client's own
// address (127.0.0.1 trusted, or a NAT shared with it).
TEST_F(Hostile, IdleConnectionsFromATrustedAddressDoNotLockItsRecordsOut) {
  ShortTimeouts patient(10s, 10s);  // the idle ones wait as long as it takes
  std::vector<std::unique_ptr<RawClient>> idle;
  for (std::size_t i = 0; i < net::ServerCore::kMaxReceiversPerPeer; ++i) {
    idle.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(idle.back()->Connect(laptop.address, desktop.Port(), desktop.address));
    // One at a time, so that their order is the order of their receivers.
    ASSERT_TRUE(RunUntil([&] { return desktop.server->GetReceiverCount() == i + 1; }));
  }
  GoodClientIsServed("through the idle ones");
  // Room was made by ending the oldest idle connection, and only it.
  EXPECT_TRUE(idle.front()->WaitClosed(kSlack));
  ASSERT_TRUE(RunUntil([&] { return desktop.server->GetReceiverCount() == idle.size() - 1; }));
  for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->Handshake()) << "idle connection " << i;
}

// Trusted transfers of one address are never ended to make room; one more
// connection from it then waits for nothing and is closed.
TEST_F(Hostile, AnAddressWhoseReceiversAreAllPastTheTrustCheckGetsNoMore) {
  ShortTimeouts patient(10s, 10s);  // the busy ones wait for their payloads
  std::vector<std::unique_ptr<RawClient>> busy;
  for (std::size_t i = 0; i < net::ServerCore::kMaxReceiversPerPeer; ++i) {
    busy.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(Accepted(*busy.back())) << "client " << i;
  }
  RawClient late;
  ASSERT_TRUE(late.Connect(hostileAddress, desktop.Port(), desktop.address));
  EXPECT_TRUE(late.WaitClosed(kSlack));
  for (auto& c : busy) EXPECT_TRUE(c->WriteFrame(net::EncodeObject(*TextRecord("busy"))));
  EXPECT_TRUE(RunUntil([&] { return inbox.GetCount() == busy.size(); }));
}

TEST_F(Hostile, AcceptingRestsWhileTheProcessIsOutOfDescriptors) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  RawClient waiting;
  ASSERT_TRUE(waiting.Connect("127.0.0.2", desktop.Port(), desktop.address));
  // No descriptor is left for the accepted connection.
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  RunUntil([] { return false; }, 600ms);
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  const auto cpu = [](const rusage& u) {
    return u.ru_utime.tv_sec * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_sec * 1000000L + u.ru_stime.tv_usec;
  };
  const long spent = cpu(after) - cpu(before);
  const long elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(spent, elapsed / 4) << "the GUI thread spun on a connection it could not take";
  // Once descriptors are free again the connection is taken.
  EXPECT_TRUE(waiting.Handshake());
}

// --- Hostile servers against our sender -------------------------------------

struct HostileServer {
  const char* what;
  std::function<void(net::Socket&)> serve;
  std::chrono::milliseconds within;
  bool large = false;  // a payload of megabytes, which fills every buffer on the way
};

net::ReplyInfo Accepting() {
  net::ReplyInfo r;
  r.result = net::RESULT_ACCEPTED;
  r.version = 3000003;
  return r;
}
void Echo(net::Socket& s) {
  const auto d = std::chrono::steady_clock::now() + 5s;
  net::ReadUInt32(s, d);
  net::WriteUInt32(s, net::HANDSHAKE_MAGIC, d);
}
void Hold(net::Socket& s) {
  char b[256];
  while (s.Receive(b, sizeof b, std::chrono::steady_clock::now() + 10s) > 0) {
  }
}
void ReplyWith(net::Socket& s, const std::string& bytes) {
  Echo(s);
  net::QueryInfo q;
  net::ReadMessage(s, q, std::chrono::steady_clock::now() + 5s);
  net::WriteExact(s, bytes.data(), bytes.size(), std::chrono::steady_clock::now() + 5s);
  Hold(s);
}

TEST_F(Hostile, OurSenderDropsEveryHostileServerWithinItsBoundsAndLogsIt) {
  const HostileServer servers[] = {
      {"a server that says nothing", Hold, kControl + kSlack},
      {"a wrong echo",
       [](net::Socket& s) {
         net::ReadUInt32(s, std::chrono::steady_clock::now() + 5s);
         net::WriteUInt32(s, 0x12345678, std::chrono::steady_clock::now() + 5s);
         Hold(s);
       },
       kSlack},
      {"a reply that is no zlib stream", [](net::Socket& s) { ReplyWith(s, std::string("\x05\0\0\0hello", 9)); },
       kSlack},
      {"a reply length above its cap", [](net::Socket& s) { ReplyWith(s, "\xFF\xFF\xFF\x7F"); }, kSlack},
      {"a reply of a newer archive library",
       [](net::Socket& s) { ReplyWith(s, Frame(Deflate("22 serialization::archive 19 0 0 0 3000003 0 1\n"))); },
       kSlack},
      {"a reply dripped a byte at a time",
       [](net::Socket& s) {
         Echo(s);
         net::QueryInfo q;
         net::ReadMessage(s, q, std::chrono::steady_clock::now() + 5s);
         for (char byte : Frame(net::EncodeObject(Accepting()))) {
           if (s.Send(&byte, 1, std::chrono::steady_clock::now() + 5s) != 1) return;
           std::this_thread::sleep_for(100ms);
         }
         Hold(s);
       },
       kControl + kSlack},
      {"refused: wrong version", [](net::Socket& s) { ServeQuery(s, 1); }, kSlack},
      {"refused: wrong kind", [](net::Socket& s) { ServeQuery(s, 2); }, kSlack},
      {"refused: not trusted", [](net::Socket& s) { ServeQuery(s, 3); }, kSlack},
      {"a server that stops reading the payload",
       [](net::Socket& s) {
         Echo(s);
         net::QueryInfo q;
         net::ReadMessage(s, q, std::chrono::steady_clock::now() + 5s);
         net::WriteMessage(s, Accepting(), std::chrono::steady_clock::now() + 5s);
         // Reads nothing more, until the sender hangs up.
         pollfd p{s.Fd(), POLLRDHUP, 0};
         ::poll(&p, 1, 10000);
       },
       kProgress + kSlack, true},
  };
  // Large only where the payload must be under way: each send encodes it
  // again, which a sanitizer's build does many times slower.
  const pq::RecordPtr small = TextRecord("hello");
  const pq::RecordPtr large = TextRecord(RandomText(8u << 20));
  int n = 0;
  for (const HostileServer& h : servers) {
    ScriptedServer server("127.0.0.4", h.serve);
    laptop.notices.clear();
    const std::size_t logged = laptop.services.Count();
    // The bounds count from the sender's start: the record is encoded
    // before, on this thread.
    ASSERT_TRUE(net::SendRecord(laptop.server.get(), h.large ? large : small, server.Where())) << h.what;
    const auto start = std::chrono::steady_clock::now();
    GoodClientIsServed("good " + std::to_string(++n));
    ASSERT_TRUE(RunUntil([&] { return laptop.NoticeCount(ID_NOTIFY_SEND_DONE) == 2; }, h.within + 2s)) << h.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, h.within) << h.what;
    const std::vector<std::string> lines = laptop.services.Lines();
    EXPECT_NE(std::find(lines.begin() + static_cast<long>(logged), lines.end(),
                        "Info: Failed to send object to 127.0.0.4:" + std::to_string(server.Port())),
              lines.end())
        << h.what;
    EXPECT_EQ(laptop.NoticeCount(ID_NOTIFY_SEND_FAILED), 1u) << h.what;
  }
}

}  // namespace
