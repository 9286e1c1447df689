#pragma once
// What the server shares with its transfer threads, held by all of them
// through shared pointers: the lock, the closing flag, the registries of
// running threads and of their open sockets, the queues of received
// objects, the notice target and the application's services. A thread that
// outlives the server finds the target and the services cleared and so
// reaches nothing that is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/string.h>

#include "appconfig.h"
#include "pq/recordlist.h"

class wxEvtHandler;

namespace pq {
class History;
}

namespace net {

class AppServices;
class Sender;
class Socket;

class ServerCore {
 public:
  // Receivers at once in total, and from one peer address.
  static constexpr std::size_t kMaxReceivers = 64;
  static constexpr std::size_t kMaxReceiversPerPeer = 8;
  // Receiver threads at once, those woken to end and not gone yet included.
  static constexpr std::size_t kMaxReceiverThreads = 2 * kMaxReceivers;
  // Senders at once to one destination, and how many more wait their turn
  // there: a host that takes connections and never answers then holds a
  // bounded number of threads and descriptors, whatever the capture rate.
  static constexpr std::size_t kMaxSendersPerDestination = 2;
  static constexpr std::size_t kMaxWaitingPerDestination = 8;

  struct ReceivedRecord {
    TrustedClient client;
    std::string from;  // the peer's address, for the log
    pq::RecordPtr record;
  };
  // What a received list or history brings (RecordsToFile): the object
  // itself is let go on the receiver's thread, however many records it held.
  struct ReceivedRecords {
    TrustedClient client;
    std::string from;
    std::vector<pq::RecordPtr> records;  // in the order they are added
  };

  ServerCore(wxEvtHandler* target, const AppConfig* config, AppServices* services);
  ~ServerCore();

  // Cut off from the server (its destructor): nothing is posted, logged or
  // read from the settings afterwards.
  void Detach();

  // Closing: set once, never cleared.
  bool IsClosing() const;
  // Sets closing and shuts down every registered socket, so threads blocked
  // on one wake at once.
  void BeginClosing();
  // Waits until no receiver (or no sender) is registered or the time passes;
  // true when none is left.
  bool WaitForReceivers(std::chrono::milliseconds limit);
  bool WaitForSenders(std::chrono::milliseconds limit);

  // Whether one more connection from `peer` may have a receiver. At the cap
  // of its address the oldest receiver of that address still waiting for
  // its query (not yet trusted) is woken to end; at the total cap the oldest
  // of any address. Only when none is left to end is the connection refused.
  bool Admit(std::uint32_t peer);
  void AddReceiver(const void* receiver, std::uint32_t peer, Socket* socket);
  // The receiver's peer passed the trust check: it is evicted no more.
  void MarkTrusted(const void* receiver);
  // Both post their notice (ID_NOTIFY_RECEIVER_ENDED, ID_NOTIFY_SENDER_ENDED).
  void RemoveReceiver(const void* receiver);
  void AddSender(const void* sender);
  void RemoveSender(const void* sender);
  std::size_t ReceiverCount() const;
  std::size_t SenderCount() const;

  // A send to its destination: true when it may start now, holding one of
  // the destination's turns until NextSend gives it back (so it may once
  // closing began: it then ends at once). Otherwise it waits in the
  // destination's queue, and the oldest waiting send that no longer fits
  // there is handed back in `dropped`.
  bool QueueSend(std::unique_ptr<Sender>& send, std::unique_ptr<Sender>& dropped);
  // For a thread whose send to `destination` has ended: the next one waiting
  // for it, or null, the turn given back (always null once closing began).
  std::unique_ptr<Sender> NextSend(const std::string& destination);
  // Every waiting send, to be dropped (closing, or the server going).
  std::vector<std::unique_ptr<Sender>> TakeWaitingSends();

  // A socket that shut-down must wake; false (not registered) when closing
  // has begun, and the transfer must end.
  bool AddSocket(Socket* socket);
  void RemoveSocket(Socket* socket);

  // What a receiver got from `from` (the peer's address) for `client`.
  void QueueRecord(const TrustedClient& client, const std::string& from, const pq::RecordPtr& record);
  void QueueRecordList(const TrustedClient& client, const std::string& from, std::unique_ptr<pq::RecordList> list);
  void QueueHistory(const TrustedClient& client, const std::string& from, std::unique_ptr<pq::History> history);
  std::deque<ReceivedRecord> TakeRecords();
  std::deque<ReceivedRecords> TakeRecordLists();
  std::deque<ReceivedRecords> TakeHistories();

  // A notice to the server (any thread).
  void Post(int id, int value = 0);
  // One line of the program's log (any thread); nothing once closing began
  // and the application may be gone.
  void Log(int level, const wxString& text);
  // Whether a line about a connection from `address` that did not pass the
  // trust check may be logged: once a minute for each address.
  bool MayLogUntrusted(std::uint32_t address);
  // A copy of the trusted clients; false once detached.
  bool GetTrustedClients(TrustedClientList& out) const;

 private:
  struct ReceiverEntry {
    const void* receiver;
    std::uint32_t peer;
    Socket* socket;
    bool trusted;
    bool evicted;  // woken to end; no longer counted
  };

  mutable std::mutex lock_;
  std::condition_variable threadEnded_;
  bool closing_ = false;
  wxEvtHandler* target_;
  const AppConfig* config_;
  AppServices* services_;
  std::deque<ReceiverEntry> receivers_;
  std::deque<const void*> senders_;
  struct SendLane {
    std::size_t running = 0;
    std::deque<std::unique_ptr<Sender>> waiting;
  };
  std::map<std::string, SendLane> lanes_;
  std::vector<Socket*> sockets_;
  std::map<std::uint32_t, std::chrono::steady_clock::time_point> untrustedLogged_;
  std::deque<ReceivedRecord> records_;
  std::deque<ReceivedRecords> lists_;
  std::deque<ReceivedRecords> histories_;
};

}  // namespace net
