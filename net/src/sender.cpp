/*
 * Sends an encoded record or record list to a host. SendRecord and SendRecordList encode the
 * object; StartSender builds a Sender holding the payload and query, then either leaves it in the
 * core's queue for its destination or starts a SendTurn on a new thread. A SendTurn runs its first
 * sender, then takes the next one waiting for the same DestinationKey until none is left. Each
 * Sender connects, exchanges the handshake magic, sends its query, requires RESULT_ACCEPTED, and
 * then writes the length-prefixed payload in pieces. SocketRegistration keeps the socket reachable
 * by shut-down for as long as it is open.
 */
#include "sender.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include <wx/utils.h>

#include "appnotify.h"
#include "appversion.h"
#include "cmn/strconv.h"
#include "net/send.h"
#include "net/server.h"
#include "net/socket.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "servercore.h"

namespace net {

namespace {

// Keeps a socket where shut-down can wake it for as long as it is in use.
class SocketRegistration {
 public:
  SocketRegistration(ServerCore& core, Socket& socket) : core_(core), socket_(socket) {
    // A refused registration means shut-down has begun, so the transfer stops before connecting;
    // the destructor unregisters on every exit, exceptions included.
    if (!core_.AddSocket(&socket_)) throw e_app_closing();
  }
  ~SocketRegistration() { core_.RemoveSocket(&socket_); }
  SocketRegistration(const SocketRegistration&) = delete;
  SocketRegistration& operator=(const SocketRegistration&) = delete;

 private:
  ServerCore& core_;
  Socket& socket_;
};

bool StartSender(Server* server, ObjectKind kind, cmn::mblock<char> payload, const NetworkAddress& to) {
  if (!server) return false;
  // The Sender registers as soon as it is made; on each early return below, the unique_ptr
  // destroys it and unregisters it.
  auto sender = std::make_unique<Sender>(server->GetCore(), server->GetLocalAddress());
  sender->address = to;
  if (payload.empty()) return false;  // nothing to send: the object did not encode
  if (payload.size() > kMaxPayloadBytes) {
    server->GetCore()->Log(AppServices::Info, "Failed to send object to " + sender->Destination());
    return false;
  }
  sender->payload = std::move(payload);
  sender->query.kind = kind;
  sender->query.version = APP_VERSION_CODE;
  sender->query.user = cmn::wx::ToStdString(wxGetUserId());
  std::unique_ptr<Sender> dropped;
  // When QueueSend returns false, the sender waits in the core's queue; any sender pushed out
  // instead comes back in `dropped` and is reported as failed.
  if (!server->GetCore()->QueueSend(sender, dropped)) {
    if (dropped) dropped->ReportDropped();
    return true;  // it waits for its turn
  }
  return server->StartTransfer(std::make_unique<SendTurn>(server->GetCore(), std::move(sender)));
}

}  // namespace

bool SendRecord(Server* server, const pq::RecordPtr& record, const NetworkAddress& to) {
  if (!server || !record) return false;
  return StartSender(server, KIND_RECORD, EncodeObject(*record), to);
}

bool SendRecordList(Server* server, const pq::RecordList* list, const NetworkAddress& to) {
  if (!server || !list) return false;
  return StartSender(server, KIND_RECORD_LIST, EncodeObject(*list), to);
}

Sender::Sender(std::shared_ptr<ServerCore> core, std::uint32_t localAddress)
    : core_(std::move(core)), localAddress_(localAddress) {
  core_->AddSender(this);
}

Sender::~Sender() { core_->RemoveSender(this); }

wxString Sender::Destination() const { return address.GetHost() + ":" + wxString::Format("%d", address.port); }

std::string Sender::DestinationKey() const {
  std::string key = address.host;
  // Only the host's case is folded: "PC-A" with port 5000 and "pc-a" with port 5000 both give
  // "pc-a:5000".
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key + ":" + std::to_string(address.port);
}

void Sender::ReportDropped() {
  // The same failure notice, log line and final SEND_DONE that a failed Entry gives, so a dropped
  // send ends like any other failed one.
  core_->Post(ID_NOTIFY_SEND_FAILED);
  core_->Log(AppServices::Info, "Failed to send object to " + Destination());
  core_->Post(ID_NOTIFY_SEND_DONE);
}

SendTurn::SendTurn(std::shared_ptr<ServerCore> core, std::unique_ptr<Sender> first)
    : core_(std::move(core)), destination_(first->DestinationKey()), first_(std::move(first)) {}

SendTurn::~SendTurn() {
  // Reached without running only when the thread never started; every sender still queued for the
  // destination is then taken and reported, so none stays waiting for this turn.
  if (ran_) return;
  first_.reset();
  while (std::unique_ptr<Sender> next = core_->NextSend(destination_)) next->ReportDropped();
}

void SendTurn::Entry() {
  ran_ = true;
  // Each sender is destroyed before the next is taken; the turn ends only when NextSend has
  // nothing left for the destination.
  for (std::unique_ptr<Sender> send = std::move(first_); send; send = core_->NextSend(destination_)) {
    send->Entry();
    send.reset();  // unregisters it
  }
}

void Sender::CheckClosing() const {
  if (core_->IsClosing()) throw e_app_closing();
}

void Sender::Entry() {
  core_->Post(ID_NOTIFY_TRANSFER_START, static_cast<int>(payload.size()));
  try {
    Transfer(GetTimeouts());
    core_->Log(AppServices::Info, "Object sent to " + Destination());
  } catch (const e_app_closing&) {
  } catch (...) {
    // A socket failure, a refusal, or a reply that does not decode. One that
    // shut-down caused is no failure of the transfer.
    if (!core_->IsClosing()) {
      core_->Post(ID_NOTIFY_SEND_FAILED);
      core_->Log(AppServices::Info, "Failed to send object to " + Destination());
    }
  }
  // Posted on every path, shut-down included; failure notices are posted only when the application
  // is not closing.
  core_->Post(ID_NOTIFY_SEND_DONE);
}

void Sender::Transfer(const Timeouts& timeouts) {
  Endpoint to;
  if (!ResolveHost(address.host, to.address)) throw e_connect_failed();
  to.port = address.port;
  Socket socket;
  // Port 0 leaves the local port to the system.
  if (!socket.Open(Endpoint{localAddress_, 0})) throw e_connect_failed();
  SocketRegistration registration(*core_, socket);
  if (!socket.StartConnect(to) || !socket.FinishConnect(Clock::now() + timeouts.connect))
    throw e_connect_failed();

  // One deadline covers the handshake, query and reply together.
  const Deadline control = Clock::now() + timeouts.control;
  WriteUInt32(socket, HANDSHAKE_MAGIC, control);
  if (ReadUInt32(socket, control) != HANDSHAKE_MAGIC) throw e_failed();
  if (!WriteMessage(socket, query, control)) throw e_failed();
  CheckClosing();
  ReplyInfo reply;
  ReadMessage(socket, reply, control);
  CheckClosing();
  // Any other result, such as a wrong version or an untrusted peer, ends as a failure.
  if (reply.result != RESULT_ACCEPTED) throw e_failed();
  core_->Post(ID_NOTIFY_SEND_PROGRESS, 0);

  const std::size_t size = payload.size();
  WriteUInt32(socket, static_cast<std::uint32_t>(size), Clock::now() + timeouts.progress);
  CheckClosing();
  MovePayload(
      size, timeouts,
      [&](std::size_t offset, std::size_t n, Deadline deadline) {
        WriteExact(socket, payload.data() + offset, n, deadline);
      },
      [&](std::size_t sent) {
        CheckClosing();
        core_->Post(ID_NOTIFY_SEND_PROGRESS, static_cast<int>(sent));
      });
  // A shut-down during the last piece counts as closing, so Entry does not log the object as sent.
  CheckClosing();
}

}  // namespace net
