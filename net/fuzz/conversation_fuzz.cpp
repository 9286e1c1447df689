// A peer's whole side of one connection: the receiver serves it over a
// socket pair exactly as it serves a connection the server took (handshake,
// query, version and trust checks, reply, payload in pieces, decoding), and
// what it queues is filed as the server files it. What the receiver sends
// back must be nothing, the handshake's echo, or the echo and one reply.
//
// Byte 0 says who the peer is and how the rest is read:
//   bit 0: the trusted clients hold an entry for the peer's address;
//   bit 1: that entry names the user "eve" (else any user);
//   bit 2: the rest is framed here: the query's archive text and the
//          payload's archive text, split at the first zero byte, each
//          compressed into a frame behind the handshake (so mutations reach
//          the decoders), and byte 1 says where the peer stops (255: sends
//          everything); otherwise the rest is the bytes the peer sends.
// The peer then closes its side.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "appconfig.h"
#include "fuzz_archive.h"
#include "net/protocol.h"
#include "net/server.h"
#include "net/socket.h"
#include "pq/history.h"
#include "pq/recordlist.h"
#include "receiver.h"

namespace {

constexpr std::uint32_t kPeer = 0x0A010203;  // 10.1.2.3
// What fits in a socket pair's buffers at once: the peer writes before the
// receiver reads.
constexpr std::size_t kMostSent = 64 * 1024;

struct World {
  AppConfig config;
  pq::History history;
  pq::RecordList* inbox = nullptr;
  std::unique_ptr<net::Server> server;

  World() {
    history.CreateDefaultLists();
    inbox = new pq::RecordList;
    inbox->name = "Inbox";
    history.InsertRecordList(inbox, 1);
    server = std::make_unique<net::Server>(config, history);
  }
};

World& TheWorld() {
  static World* world = new World;  // for the whole run
  return *world;
}

std::string Frame(const std::string& body) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return f + body;
}

std::string Compressed(const std::string& text) {
  return testing_fuzz::ZlibStream(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string PeerBytes(std::uint8_t how, const std::uint8_t* data, std::size_t size) {
  if (!(how & 4)) return std::string(reinterpret_cast<const char*>(data), size);
  if (size < 1) return std::string();
  const std::uint8_t stop = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::string query = rest.substr(0, split);
  const std::string payload = split == std::string::npos ? std::string() : rest.substr(split + 1);
  std::string bytes("\xAC\x87\x06\x0A", 4);
  bytes += Frame(Compressed(query));
  if (!payload.empty()) bytes += Frame(Compressed(payload));
  if (stop != 255) bytes.resize(bytes.size() * stop / 255);
  return bytes;
}

// What the receiver sent back: nothing, the echo, or the echo and one reply.
void CheckAnswer(net::Socket& peer) {
  std::string got;
  char buffer[4096];
  for (long n; (n = ::recv(peer.Fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
  if (got.empty()) return;
  if (got.compare(0, 4, std::string("\xAC\x87\x06\x0A", 4)) != 0) std::abort();
  if (got.size() == 4) return;
  if (got.size() < 8) std::abort();
  const std::uint32_t length = std::uint8_t(got[4]) | std::uint8_t(got[5]) << 8 | std::uint8_t(got[6]) << 16 |
                               std::uint32_t(std::uint8_t(got[7])) << 24;
  if (got.size() != 8 + length) std::abort();
  net::ReplyInfo reply;
  net::DecodeObject(got.data() + 8, length, reply, net::kMaxControlBytes);
  if (reply.version != 3000003 || reply.result < 0 || reply.result > 3) std::abort();
  if ((reply.result == net::RESULT_NOT_TRUSTED) != (reply.flags == net::REPLY_FLAG_NOT_TRUSTED)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static wxInitializer toolkit(*argc, *argv);
  return toolkit.IsOk() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  World& world = TheWorld();
  const std::uint8_t how = data[0];
  const std::string sent = PeerBytes(how, data + 1, size - 1);
  if (sent.size() > kMostSent) return 0;

  TrustedClientList clients;
  if (how & 1) clients.push_back(TrustedClient("10.1.2.3", (how & 2) ? "eve" : "", "Inbox"));
  world.config.SetTrustedClients(clients);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  net::Socket peer(fds[1]);
  try {
    net::WriteExact(peer, sent.data(), sent.size(), net::Clock::now());
  } catch (const net::e_failed&) {
    return 0;
  }
  ::shutdown(peer.Fd(), SHUT_WR);
  {
    net::Receiver receiver(net::Socket{fds[0]}, net::Endpoint{kPeer, 40000}, world.server->GetCore());
    receiver.Entry();
  }
  CheckAnswer(peer);
  // The notices, then whatever is still queued, as at the end of a session.
  wxAppConsole::GetInstance()->ProcessPendingEvents();
  world.server->FileReceived();
  if (world.server->IsFiling() || world.inbox->GetCount() > world.inbox->GetMaxRecords()) std::abort();
  world.inbox->Clear();
  return 0;
}
