#pragma once
// The client side of one transfer, on a thread of its own: connect,
// handshake, query, reply, then the payload in pieces; the outcome goes to
// the log. It works on its own copies only.
#include <cstdint>
#include <memory>
#include <string>

#include "appconfig.h"
#include "cmn/mblock.h"
#include "net/protocol.h"
#include "transfer.h"

namespace net {

class ServerCore;

class Sender : public Transfer {
 public:
  // Registers itself with the server's state (GUI thread); its connections
  // leave from `localAddress` (0: the system's choice).
  Sender(std::shared_ptr<ServerCore> core, std::uint32_t localAddress);
  // Unregisters (a notice to the server).
  ~Sender() override;

  QueryInfo query;
  cmn::mblock<char> payload;  // the payload frame's body
  NetworkAddress address;     // the destination

  // "host:port" of the destination, as the log shows it.
  wxString Destination() const;
  // The destination as the senders to it are counted: host names differing
  // only in case are one.
  std::string DestinationKey() const;

  void Entry() override;
  // Never run: dropped from its destination's queue. Reported as a failure.
  void ReportDropped();

 private:
  void Transfer(const Timeouts& timeouts);
  void CheckClosing() const;

  const std::shared_ptr<ServerCore> core_;
  const std::uint32_t localAddress_;
};

// One of a destination's turns (ServerCore::QueueSend): runs its sender, then
// every one that waits for the same destination, on the same thread.
class SendTurn : public Transfer {
 public:
  SendTurn(std::shared_ptr<ServerCore> core, std::unique_ptr<Sender> first);
  // Gives the turn back when it never ran.
  ~SendTurn() override;
  void Entry() override;

 private:
  const std::shared_ptr<ServerCore> core_;
  const std::string destination_;
  std::unique_ptr<Sender> first_;
  bool ran_ = false;
};

}  // namespace net
