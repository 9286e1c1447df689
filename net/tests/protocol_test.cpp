// The bytes on the wire and the bounds of the frame readers.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>


#include "cmn/archive.h"
#include "net_fixture.h"
#include "pq/history.h"

using namespace nettest;

namespace {

// Two connected sockets in this process.
struct Pair {
  // Both ends are non-blocking. When socketpair fails, the constructor reports nothing: a and b
  // stay default-constructed, and the test's first read or write on them is what fails.
  net::Socket a, b;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
      a = net::Socket(fds[0]);
      b = net::Socket(fds[1]);
    }
  }
};

// A default deadline of two seconds from now, so a test that hangs fails instead of blocking the
// suite.
net::Deadline Soon(std::chrono::milliseconds ms = 2000ms) { return net::Clock::now() + ms; }

// Either returns exactly n bytes or throws, because ReadExact throws e_failed when the deadline
// passes (see the Bounds test below); the result of ReadExact is not checked.
std::string ReadRaw(net::Socket& s, std::size_t n) {
  std::string bytes(n, '\0');
  net::ReadExact(s, bytes.data(), n, Soon());
  return bytes;
}

TEST(Wire, TheHandshakeValueIsSentLittleEndian) {
  Pair p;
  net::WriteUInt32(p.a, net::HANDSHAKE_MAGIC, Soon());
  // The expected bytes are the constant least significant byte first, so this test fails on any
  // change of byte order or of the constant.
  EXPECT_EQ(ReadRaw(p.b, 4), std::string("\xAC\x87\x06\x0A", 4));
}

TEST(Wire, ControlMessagesAreAZlibStreamOfTheirTextArchive) {
  net::QueryInfo query;
  query.user = "alice";
  query.kind = net::KIND_RECORD_LIST;
  query.version = 3000003;
  net::ReplyInfo reply;
  reply.result = net::RESULT_NOT_TRUSTED;
  reply.version = 3000003;
  reply.flags = net::REPLY_FLAG_NOT_TRUSTED;
  // Each case pairs an encoded body with its archive text. A string is written as its length and
  // then its characters, so the empty user of a fresh QueryInfo leaves two spaces, followed by its
  // kind and version of -1.
  const struct {
    cmn::mblock<char> body;
    std::string text;
  } cases[] = {
      {net::EncodeObject(query), "22 serialization::archive 18 0 0 5 alice 1 3000003 0 1"},
      {net::EncodeObject(reply), "22 serialization::archive 18 0 0 3 3000003 4 1"},
      {net::EncodeObject(net::QueryInfo()), "22 serialization::archive 18 0 0 0  -1 -1 0 1"},
  };
  for (const auto& c : cases) {
    // There must be at least two bytes before the header bytes are indexed.
    ASSERT_GE(c.body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(c.body.data()[0]), 0x78) << "zlib header";
    EXPECT_EQ(static_cast<unsigned char>(c.body.data()[1]), 0x9C) << "default level";
    // The archive ends its text with a line break.
    EXPECT_EQ(Inflate(c.body), c.text + "\n");
  }
}

TEST(Wire, AFrameIsItsLengthThenItsBody) {
  Pair p;
  net::QueryInfo query;
  query.user = "bob";
  query.kind = 0;
  query.version = 3000003;
  ASSERT_TRUE(net::WriteMessage(p.a, query, Soon()));
  const cmn::mblock<char> body = net::EncodeObject(query);
  const std::string length = ReadRaw(p.b, 4);
  // The length goes out little-endian in four bytes. Writing it as one byte followed by three
  // zeros holds only while the encoded "bob" query is under 256 bytes; a 90-byte body, say, must
  // read as 90, 0, 0, 0.
  EXPECT_EQ(length, std::string({static_cast<char>(body.size()), 0, 0, 0}));
  EXPECT_EQ(ReadRaw(p.b, body.size()), std::string(body.data(), body.size()));
}

TEST(Wire, MessagesRoundTripAndAnEmptyBodyLeavesTheFreshValues) {
  Pair p;
  net::QueryInfo sent;
  // The user name is not ASCII, so the round trip also carries multi-byte UTF-8.
  sent.user = "zoë";
  sent.kind = 2;
  sent.version = 7;
  ASSERT_TRUE(net::WriteMessage(p.a, sent, Soon()));
  net::QueryInfo got;
  net::ReadMessage(p.b, got, Soon());
  EXPECT_EQ(got.user, "zoë");
  EXPECT_EQ(got.kind, 2);
  EXPECT_EQ(got.version, 7);

  // A bare length of zero with no body. ReadMessage then decodes nothing, and the target keeps the
  // -1 kind and version a default QueryInfo starts with.
  net::WriteUInt32(p.a, 0, Soon());
  net::QueryInfo fresh;
  net::ReadMessage(p.b, fresh, Soon());
  EXPECT_EQ(fresh.version, -1);
  EXPECT_EQ(fresh.kind, -1);
}

TEST(Bounds, AControlFrameAboveItsCapIsRefusedBeforeItsBodyArrives) {
  Pair p;
  // Only a length one over the cap is written, with no body. The deadline is five seconds but the
  // limit checked is one, so the read must refuse from the length alone.
  net::WriteUInt32(p.a, static_cast<std::uint32_t>(net::kMaxControlBytes + 1), Soon());
  const auto start = net::Clock::now();
  net::QueryInfo q;
  EXPECT_THROW(net::ReadMessage(p.b, q, Soon(5000ms)), net::e_failed);
  EXPECT_LT(net::Clock::now() - start, 1000ms) << "it waited for a body it would not take";
}

TEST(Bounds, DecodingStopsAtItsBudgetOfInflatedBytes) {
  // Ten megabytes of name that deflate to a few kilobytes.
  const std::string bomb = "22 serialization::archive 18 0 0 10000000 " + std::string(10000000, 'a') + " 0 3000003 0 1";
  const cmn::mblock<char> body = Deflate(bomb);
  // The compressed body is under the frame cap, so any refusal must come from the inflated-byte
  // budget and not from the frame size.
  ASSERT_LT(body.size(), net::kMaxControlBytes);
  net::QueryInfo q;
  EXPECT_ANY_THROW(net::DecodeObject(body.data(), body.size(), q, net::kMaxControlBytes));
  // A refused decode must leave the target untouched rather than half filled.
  EXPECT_TRUE(q.user.empty());
  // The same within a budget that holds it decodes.
  net::QueryInfo whole;
  // Twice the text's size is enough to inflate all of it, so the same body decodes fully here.
  net::DecodeObject(body.data(), body.size(), whole, 2 * bomb.size());
  EXPECT_EQ(whole.user.size(), 10000000u);
}

TEST(Bounds, DamagedBodiesThrowAndNeverCrash) {
  const cmn::mblock<char> good = net::EncodeObject(net::ReplyInfo());
  // The cases cover bytes that are not zlib, a zlib stream cut at half its length, a field that is
  // not a number, a different archive signature, and archive version 19 against this library's 18.
  const std::string cases[] = {
      "not zlib at all",
      std::string(good.data(), good.size() / 2),               // cut short
      std::string(Deflate("22 serialization::archive 18 0 0 x").data(),
                  Deflate("22 serialization::archive 18 0 0 x").size()),  // not numbers
      std::string(Deflate("33 something else").data(), Deflate("33 something else").size()),
      // A newer library's archive, which this one cannot read.
      std::string(Deflate("22 serialization::archive 19 0 0 0 3000003 0 1").data(),
                  Deflate("22 serialization::archive 19 0 0 0 3000003 0 1").size()),
  };
  for (const std::string& c : cases) {
    net::ReplyInfo r;
    EXPECT_ANY_THROW(net::DecodeObject(c.data(), c.size(), r, net::kMaxControlBytes)) << c.size();
  }
}

TEST(Bounds, ExactTransfersEndAtTheirDeadlineOrWhenThePeerGoes) {
  Pair p;
  char byte = 0;
  const auto start = net::Clock::now();
  // There is nothing to read, so the read must end at its 100 ms deadline. The 90 ms lower bound
  // allows for clock granularity, and the one-second upper bound shows it did not hang.
  EXPECT_THROW(net::ReadExact(p.b, &byte, 1, Soon(100ms)), net::e_failed);
  EXPECT_GE(net::Clock::now() - start, 90ms);
  EXPECT_LT(net::Clock::now() - start, 1000ms);

  // Three bytes of four, then the peer leaves.
  net::WriteExact(p.a, "abc", 3, Soon());
  p.a.Close();
  // Only three of the four bytes of a UInt32 arrive before the close, so the read fails instead of
  // returning a partial value.
  EXPECT_THROW(net::ReadUInt32(p.b, Soon()), net::e_failed);
  // Writing to a peer that left fails; it raises no SIGPIPE.
  const std::string block(1 << 20, 'x');
  // One MiB is written to the closed peer. A SIGPIPE's default action would end the test process,
  // so reaching the EXPECT shows the signal is not raised.
  EXPECT_THROW(net::WriteExact(p.b, block.data(), block.size(), Soon()), net::e_failed);
}

}  // namespace

namespace {

TEST(Wire, AWholePayloadHasItsPieceTimeAndASecondPerStarted64KiB) {
  const net::Timeouts defaults;
  const struct {
    std::size_t size;
    long seconds;
  } cases[] = {
      {0, 60}, {1, 61}, {64 * 1024, 61}, {64 * 1024 + 1, 62}, {net::kMaxPayloadBytes, 60 + 8192},
  };
  // The expected time is 60 s plus one second per started 64 KiB block. For example, 0 bytes gives
  // 60 s, 1 byte and 65536 bytes give 61 s, and 65537 bytes give 62 s; kMaxPayloadBytes starts
  // 8192 blocks.
  for (const auto& c : cases)
    EXPECT_EQ(net::PayloadTime(c.size, defaults), std::chrono::seconds(c.seconds)) << c.size << " bytes";
}

}  // namespace
