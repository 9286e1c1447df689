/*
 * Holds the state the server shares with its receiver and sender threads; every method but the
 * constructor and destructor takes the one mutex, so any thread may call it. Receivers are
 * admitted against per-address and total caps, registered oldest first, marked trusted after the
 * check and removed as they end. Sends pass through per-destination lanes whose turns QueueSend
 * takes and NextSend hands on or gives back. Removals wake the waits on threadEnded_, BeginClosing
 * shuts every registered socket, and received objects queue here until a whole queue is taken at
 * once.
 */
#include "servercore.h"

#include <algorithm>

#include "appnotify.h"
#include "filing.h"
#include "net/server.h"
#include "net/socket.h"
#include "pq/history.h"
#include "sender.h"

namespace net {

namespace {
// Removes only the first equal element, so a pointer registered twice leaves one entry behind.
template <class Container, class Value>
void EraseFirst(Container& c, const Value& v) {
  auto it = std::find(c.begin(), c.end(), v);
  if (it != c.end()) c.erase(it);
}
}  // namespace

ServerCore::ServerCore(wxEvtHandler* target, const AppConfig* config, AppServices* services)
    : target_(target), config_(config), services_(services) {}

// The waiting senders were taken out by the server before it let go; any
// left go with the lanes.
ServerCore::~ServerCore() = default;

void ServerCore::Detach() {
  std::lock_guard<std::mutex> guard(lock_);
  target_ = nullptr;
  config_ = nullptr;
  services_ = nullptr;
}

bool ServerCore::IsClosing() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closing_;
}

void ServerCore::BeginClosing() {
  std::lock_guard<std::mutex> guard(lock_);
  closing_ = true;
  for (Socket* s : sockets_) s->Shutdown();
}

bool ServerCore::WaitForReceivers(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return threadEnded_.wait_for(guard, limit, [this] { return receivers_.empty(); });
}

bool ServerCore::WaitForSenders(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return threadEnded_.wait_for(guard, limit, [this] { return senders_.empty(); });
}

bool ServerCore::Admit(std::uint32_t peer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Those woken to end still hold their threads until they are gone.
  if (receivers_.size() >= kMaxReceiverThreads) return false;
  // Evicted receivers still run but no longer count toward either cap; the thread cap above covers
  // them.
  std::size_t total = 0, fromPeer = 0;
  for (const ReceiverEntry& e : receivers_) {
    if (e.evicted) continue;
    ++total;
    if (e.peer == peer) ++fromPeer;
  }
  // Room is made by ending the oldest receiver that still waits for its
  // query, from this address at its cap, from any at the total cap: idle
  // connections then cannot lock out a peer that speaks promptly, not even
  // from its own address.
  const bool peerFull = fromPeer >= kMaxReceiversPerPeer;
  // With caps of 8 per address and 64 in total: 7 from this address and 63 in all admits without
  // evicting anyone.
  if (!peerFull && total < kMaxReceivers) return true;
  for (ReceiverEntry& e : receivers_) {  // oldest first
    // When the address is full, only its own untrusted receivers may be ended; otherwise the
    // oldest untrusted one from any address. Trusted receivers are never ended, so an address
    // whose 8 receivers are all trusted is refused.
    if (e.evicted || e.trusted || (peerFull && e.peer != peer)) continue;
    e.evicted = true;
    e.socket->Shutdown();
    return true;
  }
  return false;
}

void ServerCore::AddReceiver(const void* receiver, std::uint32_t peer, Socket* socket) {
  std::lock_guard<std::mutex> guard(lock_);
  // Appending keeps receivers_ oldest first, which the eviction loop in Admit relies on.
  receivers_.push_back({receiver, peer, socket, false, false});
}

void ServerCore::MarkTrusted(const void* receiver) {
  std::lock_guard<std::mutex> guard(lock_);
  for (ReceiverEntry& e : receivers_)
    if (e.receiver == receiver) e.trusted = true;
}

void ServerCore::RemoveReceiver(const void* receiver) {
  std::lock_guard<std::mutex> guard(lock_);
  // Posted under the lock, so Detach cannot clear target_ between the check and the post.
  PostNotifyEvent(target_, ID_NOTIFY_RECEIVER_ENDED, 0);
  auto it = std::find_if(receivers_.begin(), receivers_.end(),
                         [receiver](const ReceiverEntry& e) { return e.receiver == receiver; });
  if (it != receivers_.end()) receivers_.erase(it);
  // notify_all wakes both WaitForReceivers and WaitForSenders, which share threadEnded_; each
  // re-checks its own predicate.
  threadEnded_.notify_all();
}

void ServerCore::AddSender(const void* sender) {
  std::lock_guard<std::mutex> guard(lock_);
  senders_.push_back(sender);
}

void ServerCore::RemoveSender(const void* sender) {
  std::lock_guard<std::mutex> guard(lock_);
  PostNotifyEvent(target_, ID_NOTIFY_SENDER_ENDED, 0);
  EraseFirst(senders_, sender);
  threadEnded_.notify_all();
}

std::size_t ServerCore::ReceiverCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return receivers_.size();
}

std::size_t ServerCore::SenderCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return senders_.size();
}

bool ServerCore::QueueSend(std::unique_ptr<Sender>& send, std::unique_ptr<Sender>& dropped) {
  std::lock_guard<std::mutex> guard(lock_);
  // operator[] creates an empty lane for a new destination.
  SendLane& lane = lanes_[send->DestinationKey()];
  // Once closing, every send is admitted and counted, so that its thread asks NextSend, gets null
  // and ends.
  if (closing_ || lane.running < kMaxSendersPerDestination) {
    ++lane.running;
    return true;
  }
  // On false, ownership has moved into the lane and the caller's pointer is left empty.
  lane.waiting.push_back(std::move(send));
  // Example: with 2 running and 8 waiting, a ninth waiting send makes the size 9, so the oldest is
  // handed back in dropped.
  if (lane.waiting.size() > kMaxWaitingPerDestination) {
    dropped = std::move(lane.waiting.front());
    lane.waiting.pop_front();
  }
  return false;
}

std::unique_ptr<Sender> ServerCore::NextSend(const std::string& destination) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = lanes_.find(destination);
  if (it == lanes_.end()) return nullptr;
  SendLane& lane = it->second;
  std::unique_ptr<Sender> next;
  // The turn passes straight to the next waiting send, so running stays the same.
  if (!closing_ && !lane.waiting.empty()) {
    next = std::move(lane.waiting.front());
    lane.waiting.pop_front();
    return next;
  }
  if (lane.running > 0) --lane.running;
  // A lane with nothing running or waiting is erased, so lanes_ holds only destinations in use.
  if (lane.running == 0 && lane.waiting.empty()) lanes_.erase(it);
  return next;
}

std::vector<std::unique_ptr<Sender>> ServerCore::TakeWaitingSends() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::unique_ptr<Sender>> taken;
  for (auto it = lanes_.begin(); it != lanes_.end();) {
    for (auto& send : it->second.waiting) taken.push_back(std::move(send));
    it->second.waiting.clear();
    // Lanes with running sends are kept so their later NextSend still finds them and gives the
    // turn back.
    it = it->second.running == 0 ? lanes_.erase(it) : std::next(it);
  }
  return taken;
}

bool ServerCore::AddSocket(Socket* socket) {
  std::lock_guard<std::mutex> guard(lock_);
  // Refusing registration after BeginClosing matters because that call has already shut the
  // sockets it knew about and will not wake a later one.
  if (closing_) return false;
  sockets_.push_back(socket);
  return true;
}

void ServerCore::RemoveSocket(Socket* socket) {
  std::lock_guard<std::mutex> guard(lock_);
  EraseFirst(sockets_, socket);
}

void ServerCore::QueueRecord(const TrustedClient& client, const std::string& from, const pq::RecordPtr& record) {
  std::lock_guard<std::mutex> guard(lock_);
  records_.push_back({client, from, record});
}

void ServerCore::QueueRecordList(const TrustedClient& client, const std::string& from,
                                 std::unique_ptr<pq::RecordList> list) {
  // The records are collected before the lock is taken, so a large list does not hold other
  // threads waiting.
  ReceivedRecords entry{client, from, RecordsToFile(*list)};
  list.reset();  // here, not on the GUI thread
  std::lock_guard<std::mutex> guard(lock_);
  lists_.push_back(std::move(entry));
}

void ServerCore::QueueHistory(const TrustedClient& client, const std::string& from,
                              std::unique_ptr<pq::History> history) {
  ReceivedRecords entry{client, from, RecordsToFile(*history)};
  history.reset();
  std::lock_guard<std::mutex> guard(lock_);
  histories_.push_back(std::move(entry));
}

namespace {
template <class Queue>
Queue TakeAll(std::mutex& lock, Queue& queue) {
  std::lock_guard<std::mutex> guard(lock);
  Queue taken;
  // The swap empties the shared queue under the lock, so each item is taken exactly once.
  taken.swap(queue);
  return taken;
}
}  // namespace

std::deque<ServerCore::ReceivedRecord> ServerCore::TakeRecords() { return TakeAll(lock_, records_); }

std::deque<ServerCore::ReceivedRecords> ServerCore::TakeRecordLists() { return TakeAll(lock_, lists_); }

std::deque<ServerCore::ReceivedRecords> ServerCore::TakeHistories() { return TakeAll(lock_, histories_); }

void ServerCore::Post(int id, int value) {
  std::lock_guard<std::mutex> guard(lock_);
  PostNotifyEvent(target_, id, value);
}

void ServerCore::Log(int level, const wxString& text) {
  // Held while the application logs, so the services cannot be detached
  // meanwhile; the log takes only its own lock and never calls back here.
  std::lock_guard<std::mutex> guard(lock_);
  if (services_) services_->Log(level, text);
}

bool ServerCore::MayLogUntrusted(std::uint32_t address) {
  constexpr auto kOnceIn = std::chrono::minutes(1);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  // Entries a minute old or older are pruned first; emplace then fails while the address is still
  // present. Example: logged at 0 s, asked again at 30 s gives false, at 61 s gives true.
  for (auto it = untrustedLogged_.begin(); it != untrustedLogged_.end();)
    it = now - it->second >= kOnceIn ? untrustedLogged_.erase(it) : std::next(it);
  return untrustedLogged_.emplace(address, now).second;
}

bool ServerCore::GetTrustedClients(TrustedClientList& out) const {
  // Held for the copy, so the settings record cannot be detached meanwhile;
  // its own lock guards the list and never waits for this one.
  std::lock_guard<std::mutex> guard(lock_);
  if (!config_) return false;
  config_->GetTrustedClients(out);
  return true;
}

}  // namespace net
