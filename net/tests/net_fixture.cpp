/*
 * Test helpers for the network exchange. RecordingServices collects log lines under a mutex.
 * Deflate, Inflate, Frame and BombItemBlock build zlib frame bodies and length-prefixed frames.
 * Peer owns the settings, history and server of one simulated computer and records the server's
 * notices. RawClient and ScriptedServer speak the wire directly: the client waits for answers
 * while running this thread's event loop, and the server accepts on a background thread and serves
 * each connection on a thread of its own. ShortTimeouts swaps the global time-outs for the
 * lifetime of one object.
 */
#include "net_fixture.h"

#include <poll.h>
#include <zlib.h>

#include <algorithm>

#include <boost/make_shared.hpp>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include "appnotify.h"
#include "options.h"

namespace nettest {

std::uint32_t Address(const std::string& dotted) {
  std::uint32_t a = 0;
  // The parse result is ignored, so on a bad string the caller gets whatever ParseAddress left in
  // `a`, which starts at 0.
  net::Endpoint::ParseAddress(dotted, a);
  return a;
}

void RecordingServices::Log(int level, const wxString& text) {
  // Any level other than Info or Warning is recorded as "Level?".
  const char* name = level == Info ? "Info" : level == Warning ? "Warning" : "Level?";
  // Log may run on other threads while a test reads, so every access to lines_ goes through lock_.
  std::lock_guard<std::mutex> guard(lock_);
  lines_.push_back(std::string(name) + ": " + text.utf8_string());
}

std::vector<std::string> RecordingServices::Lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy, so callers can iterate without holding the lock.
  return lines_;
}

std::vector<std::string> RecordingServices::TransferLines() const {
  std::vector<std::string> lines = Lines();
  // Removes every exact copy of the server-start line. Lines() has already taken and released the
  // lock.
  lines.erase(std::remove(lines.begin(), lines.end(), "Info: Network server (record receiver) started successfully."),
              lines.end());
  return lines;
}

bool RecordingServices::Has(const std::string& line) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const std::string& l : lines_)
    if (l == line) return true;
  return false;
}

std::size_t RecordingServices::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.size();
}

cmn::mblock<char> Deflate(const std::string& text) {
  wxMemoryOutputStream out;
  {
    wxZlibOutputStream zlib(out, wxZ_DEFAULT_COMPRESSION, wxZLIB_ZLIB);
    zlib.Write(text.data(), text.size());
    // Close, and then leaving the scope, writes the zlib trailer into `out`. Without it, GetLength
    // would miss the end of the stream.
    zlib.Close();
  }
  cmn::mblock<char> body(static_cast<std::size_t>(out.GetLength()));
  out.CopyTo(body.data(), body.size());
  return body;
}

std::string Inflate(const cmn::mblock<char>& body) {
  wxMemoryInputStream in(body.data(), body.size());
  wxZlibInputStream zlib(in, wxZLIB_ZLIB);
  std::string text;
  char buffer[65536];
  // Reads in 64 KiB chunks until a read yields nothing. A damaged body ends the loop early,
  // keeping whatever was decoded so far.
  do {
    zlib.Read(buffer, sizeof buffer);
    text.append(buffer, zlib.LastRead());
  } while (zlib.LastRead() > 0);
  return text;
}

std::string Frame(const cmn::mblock<char>& body) {
  std::string f(4, '\0');
  // The length is written little-endian, low byte first. For example, a 300-byte body gives 0x2C
  // 0x01 0x00 0x00.
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return f + std::string(body.data(), body.size());
}

pq::RecordPtr TextRecord(const std::string& text) {
  auto r = boost::make_shared<pq::Record>();
  r->SetText(wxString::FromUTF8(text));
  r->application = "/usr/bin/editor";
  return r;
}

cmn::mblock<char> BombItemBlock(std::uint64_t each, unsigned items) {
  // For example, each 1000 becomes 999, which is 1332 base64 characters.
  each -= each % 3;  // base64 of whole groups: "A" only
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::string packed;
  std::vector<unsigned char> out(1 << 16);
  // Calls deflate again as long as it filled the whole output buffer, since a full buffer means
  // more output may be pending. Feeding "" with Z_FINISH drains the stream.
  const auto feed = [&](const std::string& text, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  // The archive text of a data object holding HTML items: the count, then
  // each item's block size and the block as base64 in lines of 76 (zeros
  // are all "A"); the first names the class, the others refer to it.
  const std::string line = std::string(76, 'A') + "\n";
  std::string lines;
  for (int i = 0; i < 4096; ++i) lines += line;
  // 4096 lines of 76 characters gives 311296 base64 characters per feed of `lines`.
  const std::uint64_t perLines = lines.size() / line.size() * 76;
  feed("22 serialization::archive 18 0 0 0 0 " + std::to_string(items) + " 0 2 12 pq::HtmlItem 1 0\n", Z_NO_FLUSH);
  for (unsigned i = 0; i < items; ++i) {
    // Every item after the first starts with an extra "2" line, then its index and byte count,
    // then an empty line.
    feed((i > 0 ? "2\n" : "") + std::to_string(i) + " " + std::to_string(each) + "\n\n", Z_NO_FLUSH);
    std::uint64_t base64 = each / 3 * 4;
    // Whole 4096-line chunks are fed again and again, so memory stays bounded by `lines`, not by
    // `each`. With 1332 characters, no chunk is fed: `rest` gets 17 full lines (1292) and a last
    // line of 40 'A'.
    for (; base64 >= perLines; base64 -= perLines) feed(lines, Z_NO_FLUSH);
    std::string rest;
    for (; base64 >= 76; base64 -= 76) rest += line;
    feed(rest + std::string(base64, 'A') + "\n", Z_NO_FLUSH);
  }
  feed("", Z_FINISH);
  deflateEnd(&z);
  cmn::mblock<char> block(packed.size());
  std::copy(packed.begin(), packed.end(), block.data());
  return block;
}

std::vector<std::string> Texts(const pq::RecordList& list) {
  std::vector<std::string> out;
  // Null records show as "<null>", so positions still line up when tests compare.
  for (const pq::RecordPtr& r : list.GetRecords()) out.push_back(r ? r->text : "<null>");
  return out;
}

Peer::Peer(const std::string& a, bool listen) : address(a) {
  history.CreateDefaultLists();
  // The server is given config, history and services, which are declared before it.
  server = std::make_unique<net::Server>(config, history, &services);
  server->SetLocalAddress(Address(address));
  server->Bind(
      EVT_APP_NOTIFY,
      [this](wxCommandEvent& e) {
        // Records (id, value) in arrival order. Skip lets any other handler of the event see it
        // too.
        notices.emplace_back(e.GetId(), e.GetInt());
        e.Skip();
      },
      ID_NOTIFY_NET_FIRST, ID_NOTIFY_NET_LAST);
  // Port 0 makes the system choose a port; Port() reads the one chosen. Without `listen`,
  // receiving keeps the config's default.
  config.options.Set(OPT_RECEIVER_PORT, 0);
  if (listen) config.options.Set(OPT_RECEIVE_ENABLED, true);
}

Peer::~Peer() {
  // Shutting down and resetting here destroys the server before `notices`, which its handler
  // writes and which would otherwise be destroyed first.
  if (server) server->Shutdown();
  server.reset();
}

NetworkAddress Peer::Where() const { return NetworkAddress(wxString::FromUTF8(address), server->GetPort()); }

void Peer::Trust(const std::string& host, const std::string& user, const std::string& list) {
  TrustedClientList clients;
  config.GetTrustedClients(clients);
  // Appends without checking for an existing entry.
  clients.push_back(TrustedClient(wxString::FromUTF8(host), wxString::FromUTF8(user), wxString::FromUTF8(list)));
  config.SetTrustedClients(clients);
}

pq::RecordList* Peer::List(const std::string& name) {
  // Returns the first list with that name, or nullptr when there is none.
  for (pq::RecordList* l : history.GetLists())
    if (l->name == name) return l;
  return nullptr;
}

pq::RecordList& Peer::AddList(const std::string& name) {
  auto* list = new pq::RecordList;
  list->name = name;
  // The new list is handed to history at the last position. Nothing here deletes it.
  history.InsertRecordList(list, static_cast<unsigned>(history.GetLists().size()));
  return *list;
}

std::vector<int> Peer::NoticeValues(int id) const {
  std::vector<int> values;
  for (const auto& n : notices)
    if (n.first == id) values.push_back(n.second);
  return values;
}

std::size_t Peer::NoticeCount(int id) const { return NoticeValues(id).size(); }

namespace {
// The server takes connections on this thread's loop: a raw client waits
// for an answer while it runs.
bool WaitReadable(net::Socket& s, std::chrono::milliseconds limit = 5s) {
  // Polls with a zero timeout inside RunUntil, so the event loop keeps running between checks and
  // a server on this thread can accept and answer. Returns false when the limit passes.
  return RunUntil(
      [&] {
        pollfd p{s.Fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
      },
      limit);
}
}  // namespace

bool RawClient::Connect(const std::string& from, int port, const std::string& to) {
  // Binds the source to `from` with port 0, so the server sees the connection coming from that
  // loopback address.
  if (!socket.Open(net::Endpoint{Address(from), 0})) return false;
  return socket.StartConnect(net::Endpoint{Address(to), port}) &&
         socket.FinishConnect(std::chrono::steady_clock::now() + 5s);
}

bool RawClient::Write(const std::string& bytes) {
  try {
    // WriteExact reports failure by throwing e_failed, which becomes false here.
    net::WriteExact(socket, bytes.data(), bytes.size(), std::chrono::steady_clock::now() + 5s);
    return true;
  } catch (const net::e_failed&) {
    return false;
  }
}

bool RawClient::WriteUInt32(std::uint32_t v) {
  const unsigned char raw[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return Write(std::string(reinterpret_cast<const char*>(raw), 4));
}

bool RawClient::WriteFrame(const cmn::mblock<char>& body) {
  // The body is sent only if its length was written.
  return WriteUInt32(static_cast<std::uint32_t>(body.size())) && Write(std::string(body.data(), body.size()));
}

bool RawClient::Handshake() {
  try {
    if (!WriteUInt32(net::HANDSHAKE_MAGIC)) return false;
    // The wait's result is ignored; the read below has its own deadline.
    WaitReadable(socket);
    return net::ReadUInt32(socket, std::chrono::steady_clock::now() + 5s) == net::HANDSHAKE_MAGIC;
  } catch (const net::e_failed&) {
    return false;
  }
}

bool RawClient::Query(const std::string& user, int kind, int version) {
  net::QueryInfo q;
  q.user = user;
  q.kind = kind;
  q.version = version;
  try {
    return net::WriteMessage(socket, q, std::chrono::steady_clock::now() + 5s);
  } catch (const net::e_failed&) {
    return false;
  }
}

net::ReplyInfo RawClient::Reply() {
  net::ReplyInfo r;
  try {
    WaitReadable(socket);
    net::ReadMessage(socket, r, std::chrono::steady_clock::now() + 5s);
  } catch (...) {
    r = net::ReplyInfo();
  }
  return r;
}

bool RawClient::WaitClosed(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  do {
    // Each wait gets only the time left before `end`.
    if (!WaitReadable(socket, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
      return false;
  } while (socket.Receive(buffer, sizeof buffer, end) > 0);
  // Counts only as closed if that happened before the limit.
  return std::chrono::steady_clock::now() < end;
}

ScriptedServer::ScriptedServer(const std::string& address, std::function<void(net::Socket&)> serve)
    : address_(address), serve_(std::move(serve)) {
  listener_.Open(net::Endpoint{Address(address), 0});
  // The 20 ms poll timeout lets the acceptor notice stop_ within about that long.
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_.Fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      net::Socket s;
      net::Endpoint peer;
      if (listener_.Accept(s, peer) != net::Listener::AcceptResult::Accepted) continue;
      ++connections_;
      // threads_ grows only on this thread, which is why the destructor joins the acceptor before
      // iterating it.
      threads_.emplace_back([this, socket = std::make_shared<net::Socket>(std::move(s))] {
        {
          std::lock_guard<std::mutex> guard(lock_);
          // A thread that starts after stopping begins serves nothing. Registering in open_ under
          // the lock lets the destructor shut down every socket still being served.
          if (stop_) return;
          open_.push_back(socket.get());
        }
        try {
          // Exceptions from serve_ are swallowed, so the socket is always removed from open_.
          serve_(*socket);
        } catch (...) {
        }
        std::lock_guard<std::mutex> guard(lock_);
        open_.erase(std::find(open_.begin(), open_.end(), socket.get()));
      });
    }
  });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  // Joining first ensures no new connection thread appears.
  acceptor_.join();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Shutting the sockets down unblocks serve_ calls waiting on them, so the joins below can
    // finish.
    for (net::Socket* s : open_) s->Shutdown();
  }
  for (std::thread& t : threads_) t.join();
}

NetworkAddress ScriptedServer::Where() const { return NetworkAddress(wxString::FromUTF8(address_), Port()); }

net::QueryInfo ServeQuery(net::Socket& s, int result) {
  // One 10-second deadline covers every step.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  net::QueryInfo query;
  // On a wrong magic, the empty query is returned and nothing is sent back.
  if (net::ReadUInt32(s, deadline) != net::HANDSHAKE_MAGIC) return query;
  net::WriteUInt32(s, net::HANDSHAKE_MAGIC, deadline);
  net::ReadMessage(s, query, deadline);
  net::ReplyInfo reply;
  reply.result = result;
  reply.version = 3000003;
  net::WriteMessage(s, reply, deadline);
  if (result == 0) {
    // Reads a payload prefixed by its 32-bit length and discards it.
    std::vector<char> payload(net::ReadUInt32(s, deadline));
    net::ReadExact(s, payload.data(), payload.size(), deadline);
  }
  return query;
}

ShortTimeouts::ShortTimeouts(std::chrono::milliseconds control, std::chrono::milliseconds progress,
                             std::chrono::milliseconds connect, std::chrono::milliseconds per64KiB)
    : saved_(net::GetTimeouts()) {
  net::Timeouts t;
  t.per64KiB = per64KiB;
  t.connect = connect;
  t.control = control;
  t.progress = progress;
  net::SetTimeouts(t);
}

ShortTimeouts::~ShortTimeouts() { net::SetTimeouts(saved_); }

}  // namespace nettest
