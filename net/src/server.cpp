#include "net/server.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include "appconfig.h"
#include "appnotify.h"
#include "net/socket.h"
#include "options.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "filing.h"
#include "receiver.h"
#include "sender.h"
#include "servercore.h"
#include "transfer.h"

namespace net {

namespace {
constexpr int kDefaultPort = 45689;
constexpr int kAcceptRetryTimerId = 1;
constexpr int kFilingTimerId = 2;
// What filing received records may take of the GUI thread in one turn of
// the loop; the rest is filed at the next turns.
constexpr auto kFilingTurn = std::chrono::milliseconds(20);
// Records added together, with one check of the history's bound.
constexpr std::size_t kFiledTogether = 50;
// While the process is out of descriptors the listener rests this long
// rather than waking the GUI thread for a connection it cannot take.
constexpr int kAcceptRetryMs = 1000;
// Connections taken per wake-up, so a flood does not hold the GUI thread.
constexpr int kAcceptsPerEvent = 16;
constexpr std::chrono::seconds kReceiverWait(100);
constexpr std::chrono::seconds kSenderWait(50);
}  // namespace

class Server::ListenerHandler : public wxEventLoopSourceHandler {
 public:
  explicit ListenerHandler(Server& server) : server_(server) {}
  void OnReadWaiting() override { server_.OnSocketEvent(); }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  Server& server_;
};

wxBEGIN_EVENT_TABLE(Server, wxEvtHandler)
  EVT_APP_NOTICE_RANGE(ID_NOTIFY_NET_FIRST, ID_NOTIFY_NET_LAST, Server::OnNotify)
  EVT_TIMER(kAcceptRetryTimerId, Server::OnAcceptRetry)
  EVT_TIMER(kFilingTimerId, Server::OnFilingTimer)
wxEND_EVENT_TABLE()

Server::Server(AppConfig& config, pq::History& history, AppServices* services)
    : config_(config),
      history_(history),
      services_(services),
      core_(std::make_shared<ServerCore>(this, &config, services)),
      listenerHandler_(std::make_unique<ListenerHandler>(*this)),
      acceptRetry_(this, kAcceptRetryTimerId),
      filingTimer_(this, kFilingTimerId) {
  config_.AddOptionObserver(OPT_RECEIVE_ENABLED, this);
  config_.AddOptionObserver(OPT_RECEIVER_PORT, this);
}

Server::~Server() {
  config_.options.RemoveObserver(OPT_RECEIVE_ENABLED, this);
  config_.options.RemoveObserver(OPT_RECEIVER_PORT, this);
  Stop();
  // Sends still waiting for their turn are dropped (they hold the shared
  // state, which would otherwise hold them).
  core_->TakeWaitingSends().clear();
  // Threads still running post, log and read the settings no more; they
  // hold the shared state and are let go.
  core_->Detach();
  JoinTransfers(false);
  for (Worker& w : workers_) w.thread.detach();
}

bool Server::StartTransfer(std::unique_ptr<Transfer> transfer) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([work = std::move(transfer), ended]() mutable {
      work->Entry();
      work.reset();  // unregisters it
      ended->store(true);
    });
    workers_.push_back({std::move(thread), ended});
  } catch (const std::system_error&) {
    return false;  // the transfer went with the lambda
  }
  return true;
}

void Server::JoinTransfers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->ended->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Server::Start() {
  if (listener_) return true;
  int port = kDefaultPort;
  config_.options.Get(OPT_RECEIVER_PORT, port);
  auto listener = std::make_unique<Listener>();
  if (port < 0 || port > 65535 || !listener->Open(Endpoint{localAddress_, port})) {
    core_->Log(AppServices::Warning, "Failed to start network server (record receiver).");
    return false;
  }
  listener_ = std::move(listener);
  WatchListener();
  if (!listenerSource_) {
    listener_.reset();
    core_->Log(AppServices::Warning, "Failed to start network server (record receiver).");
    return false;
  }
  core_->Log(AppServices::Info, "Network server (record receiver) started successfully.");
  return true;
}

bool Server::StartIfEnabled() {
  bool enabled = false;
  if (!config_.options.Get(OPT_RECEIVE_ENABLED, enabled) || !enabled) return true;
  return Start();
}

bool Server::Stop() {
  if (!listener_) return false;
  acceptRetry_.Stop();
  delete listenerSource_;
  listenerSource_ = nullptr;
  listener_.reset();
  return true;
}

bool Server::IsListening() const { return listener_ != nullptr; }

int Server::GetPort() const { return listener_ ? listener_->Port() : 0; }

void Server::WatchListener() {
  listenerSource_ = wxEventLoopBase::AddSourceForFD(listener_->Fd(), listenerHandler_.get(), wxEVENT_SOURCE_INPUT);
}

void Server::Shutdown() {
  core_->BeginClosing();
  // What waits for its turn is not sent (and not reported: the program ends).
  core_->TakeWaitingSends().clear();
  const bool receiversEnded = core_->WaitForReceivers(kReceiverWait);
  const bool sendersEnded = core_->WaitForSenders(kSenderWait);
  // Every thread whose transfer ended is joined, so none is still winding
  // down when the program ends.
  JoinTransfers(receiversEnded && sendersEnded);
}

void Server::FileReceived() {
  QueueFiling();
  FileSome(true);
}

bool Server::IsAppClosing() const { return core_->IsClosing(); }

std::size_t Server::GetReceiverCount() const { return core_->ReceiverCount(); }

std::size_t Server::GetSenderCount() const { return core_->SenderCount(); }

void Server::OnOptionChanged(const int& id) {
  bool enabled = false;
  config_.options.Get(OPT_RECEIVE_ENABLED, enabled);
  if (id == OPT_RECEIVE_ENABLED) {
    if (enabled)
      Start();
    else
      Stop();
  } else if (id == OPT_RECEIVER_PORT && enabled) {
    Stop();
    Start();
  }
}

void Server::OnSocketEvent() {
  for (int i = 0; i < kAcceptsPerEvent && listener_; ++i) {
    Socket socket;
    Endpoint peer;
    switch (listener_->Accept(socket, peer)) {
      case Listener::AcceptResult::None:
        return;
      case Listener::AcceptResult::Exhausted:
        delete listenerSource_;
        listenerSource_ = nullptr;
        acceptRetry_.StartOnce(kAcceptRetryMs);
        return;
      case Listener::AcceptResult::Accepted:
        break;
    }
    // Over the caps, or at exit: the connection is closed at once.
    if (core_->IsClosing() || !core_->Admit(peer.address)) continue;
    StartTransfer(std::make_unique<Receiver>(std::move(socket), peer, core_));
  }
}

void Server::OnAcceptRetry(wxTimerEvent&) {
  if (listener_ && !listenerSource_) WatchListener();
}

void Server::OnNotify(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_NOTIFY_RECORD_RECEIVED:
    case ID_NOTIFY_LIST_RECEIVED:
    case ID_NOTIFY_HISTORY_RECEIVED:
      QueueFiling();
      // Behind what is still being filed, if anything is.
      if (!filingTimer_.IsRunning()) FileSome(false);
      break;
    case ID_NOTIFY_RECEIVER_ENDED:
    case ID_NOTIFY_SENDER_ENDED:
      JoinTransfers(false);
      break;
    default:
      break;
  }
}

pq::RecordList* Server::TargetFor(const wxString& listName) const {
  // A search list is refilled by its searches: what it got would be lost.
  for (pq::RecordList* list : history_.GetLists())
    if (list && !pq::IsSearchList(list) && list->GetName() == listName) return list;
  return nullptr;
}

void Server::Animate() {
  if (services_) services_->AnimateTaskbarIcon();
}

void Server::QueueFiling() {
  // The queues are emptied under the lock and filed without it: the lists'
  // observers run here and may start transfers of their own.
  for (ServerCore::ReceivedRecord& entry : core_->TakeRecords())
    if (entry.record) filing_.push_back({entry.client.GetList(), entry.from, {std::move(entry.record)}, false});
  for (ServerCore::ReceivedRecords& entry : core_->TakeRecordLists())
    filing_.push_back({entry.client.GetList(), entry.from, std::move(entry.records), true});
  for (ServerCore::ReceivedRecords& entry : core_->TakeHistories())
    filing_.push_back({entry.client.GetList(), entry.from, std::move(entry.records), false});
}

void Server::FileSome(bool all) {
  const auto until = std::chrono::steady_clock::now() + kFilingTurn;
  std::size_t filed = 0;
  bool added = false;
  const auto turnSpent = [&] {
    return !all && (filed >= filingSlice_ || std::chrono::steady_clock::now() >= until);
  };
  while (!filing_.empty()) {
    Filing& f = filing_.front();
    const std::size_t size = f.records.size();
    // Found again at every turn: the user may have removed or renamed it.
    pq::RecordList* target = TargetFor(f.listName);
    if (target && !f.started) {
      f.started = true;
      // Only the newest of them that the list keeps are added at all.
      f.next = size - RecordsKept(*target, size);
      // An object that would take the history past its bound is refused
      // whole.
      if (!Admitted(*target, f, size)) f.next = size;
      // A received list runs the icon even when it brings nothing.
      else if (f.animate)
        Animate();
    }
    while (target && f.next < size && CanTakeRecord(*target) && !turnSpent()) {
      // A few at a time, each few asking the history (which counts all it
      // holds) once.
      std::size_t n = std::min(size - f.next, kFiledTogether);
      if (!all) n = std::min(n, filingSlice_ - filed);
      if (!target->dropOldest) n = std::min(n, RecordsKept(*target, n));
      if (!Admitted(*target, f, f.next + n)) {
        f.next = size;  // something else filled it meanwhile
        break;
      }
      target->AddRecords(std::deque<pq::RecordPtr>(f.records.rend() - static_cast<long>(f.next + n),
                                                   f.records.rend() - static_cast<long>(f.next)));
      f.next += n;
      filed += n;
      added = true;
    }
    if (target && f.next < size && CanTakeRecord(*target)) break;  // the turn is spent
    filing_.pop_front();
  }
  if (added) Animate();
  if (!filing_.empty()) filingTimer_.StartOnce(1);
}

bool Server::Admitted(const pq::RecordList& target, const Filing& f, std::size_t end) {
  // Put at the front in this order, the last of them first.
  const std::deque<pq::RecordPtr> added(f.records.rend() - static_cast<long>(end),
                                        f.records.rend() - static_cast<long>(f.next));
  if (added.empty() || history_.Admits(target, added)) return true;
  core_->Log(AppServices::Info, wxString::FromUTF8("Data received from " + f.from + " not added to \"") +
                                    target.GetName() + "\": the history would grow past what its file can hold.");
  return false;
}

void Server::OnFilingTimer(wxTimerEvent&) { FileSome(false); }

}  // namespace net
