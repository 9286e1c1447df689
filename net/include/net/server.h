#pragma once
// The network server: it listens on the receiver port while receiving is
// switched on, starts a receiver thread for every connection, keeps the
// registries of running transfer threads and, when a receiver's notice
// arrives, adds the received records to the record list that the sending
// trusted client's entry names. GUI thread only (the transfer threads reach
// only the state it shares with them).
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "cmn/option.h"
#include "pq/recordlist.h"

class AppConfig;
class wxEventLoopSource;
namespace pq {
class History;
}

namespace net {

class ServerCore;
class Listener;
class Transfer;

// What the network exchange needs from the application; every call has a
// harmless default.
class AppServices {
 public:
  enum Level { Info = 0, Warning = 1 };
  virtual ~AppServices() = default;
  // One line of the program's log. Any thread.
  virtual void Log(int level, const wxString& text) {}
  // The taskbar icon's short animation: records arrived. GUI thread.
  virtual void AnimateTaskbarIcon() {}
};

class Server : public wxEvtHandler, public cmn::option<int>::observer {
 public:
  // Follows the receiving switch and the receiver port of `config`, adds what
  // arrives to lists of `history`; neither is owned, both outlive the server,
  // and so do the services (null: none).
  Server(AppConfig& config, pq::History& history, AppServices* services = nullptr);
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the receiver port; true when listening (also already).
  bool Start();
  // At start-up: listens when receiving is switched on. False only when it is
  // on and listening failed (the application tells the user).
  bool StartIfEnabled();
  // Closes the listener; connections already taken go on. False when it was
  // not listening.
  bool Stop();
  bool IsListening() const;
  // The port listened on (0 when not listening).
  int GetPort() const;

  // Files now what receivers have queued and the GUI thread has not filed
  // yet (their notices may still be on the way, or the filing spread over
  // turns of the loop): the application calls it before it saves at the
  // end, so that nothing received is lost with them.
  void FileReceived();

  // Received records are filed into their list a slice at a time, one
  // slice per turn of the loop, so that no object holds the GUI thread
  // long: at most this many records (default 200) and about 20 ms. For
  // tests.
  void SetFilingSlice(std::size_t records) { filingSlice_ = records > 0 ? records : 1; }
  // Whether received records wait for a later turn to be filed.
  bool IsFiling() const { return !filing_.empty(); }

  // At exit: tells every transfer thread that the application is closing,
  // shuts their sockets down so blocked ones wake, and waits until they have
  // ended: at most 100 s for receivers, then 50 s for senders (limits, not
  // waits). No thread is killed; one that is still running then shares only
  // state that outlives the server.
  void Shutdown();
  bool IsAppClosing() const;

  // Running transfer threads.
  std::size_t GetReceiverCount() const;
  std::size_t GetSenderCount() const;

  // The address this server listens on and its senders send from; by
  // default every local address and the system's choice. For tests, so
  // that two servers on one machine look like two computers (127.0.0.2 ...).
  void SetLocalAddress(std::uint32_t address) { localAddress_ = address; }
  std::uint32_t GetLocalAddress() const { return localAddress_; }

  void OnOptionChanged(const int& id) override;

  // Shared with the transfer threads of this server (Receiver, SendRecord).
  const std::shared_ptr<ServerCore>& GetCore() const { return core_; }
  // Runs the transfer on a thread of its own, joined once it has ended;
  // false (the transfer destroyed) when no thread can be started.
  bool StartTransfer(std::unique_ptr<Transfer> transfer);

 private:
  class ListenerHandler;

  // A connection is waiting on the listener.
  void OnSocketEvent();
  void OnNotify(wxCommandEvent& event);
  void OnAcceptRetry(wxTimerEvent& event);
  void WatchListener();
  // Joins the transfer threads that have ended (all of them with `all`, once
  // none is registered any more).
  void JoinTransfers(bool all);

  // Received records on their way into the list their client's entry names.
  struct Filing {
    wxString listName;
    std::string from;                     // the peer's address
    std::vector<pq::RecordPtr> records;  // in the order they are added
    bool animate;                         // a list: the icon runs even when it brings nothing
    bool started = false;
    std::size_t next = 0;  // the next of records to add
  };
  // Takes what the receivers queued into filing_.
  void QueueFiling();
  // Files from the front of filing_, one turn's slice (everything with
  // `all`); the rest at the next turn.
  void FileSome(bool all);
  // Whether the history lets records [f.next, end) of `f` join `target`
  // without passing its bound; a refusal is logged.
  bool Admitted(const pq::RecordList& target, const Filing& f, std::size_t end);
  void OnFilingTimer(wxTimerEvent& event);
  pq::RecordList* TargetFor(const wxString& listName) const;
  void Animate();

  AppConfig& config_;
  pq::History& history_;
  AppServices* services_;
  std::shared_ptr<ServerCore> core_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<ListenerHandler> listenerHandler_;
  wxEventLoopSource* listenerSource_ = nullptr;
  // Accepting is paused while the process is out of descriptors.
  wxTimer acceptRetry_;
  std::deque<Filing> filing_;
  wxTimer filingTimer_;
  std::size_t filingSlice_ = 200;
  std::uint32_t localAddress_ = 0;
  // The transfer threads not joined yet, each with the flag it sets last.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::list<Worker> workers_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace net
