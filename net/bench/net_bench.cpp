// The network exchange over loopback: a record list of 1000 records of 1 KB
// sent end to end (from the send operation to the records added on the GUI
// thread), the receiving side's peak memory against the payload's decoded
// size, a record sent while 500 idle connections wait, a record sent while
// eight idle connections from its own address fill that address's cap, what
// a dead
// destination holds under a capture every 100 ms, and the longest turn of
// the receiving GUI thread's loop while it files a list of 200,000 tiny
// records (the most the decoding budget lets through) into a list of 100,
// and what showing or pasting a received record whose item block is a
// decompression bomb costs the GUI thread. Run by hand:
// build/bin/net_bench (--benchmark_filter=<name> for one).
#include <dirent.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "appnotify.h"
#include "net/send.h"
#include "net_fixture.h"
#include "pq/dataobject.h"
#include "pq/item.h"

using namespace nettest;

namespace {

// The toolkit as a console application with an active loop, for the whole run.
void Toolkit() {
  static bool started = [] {
    static int argc = 1;
    static char name[] = "net_bench";
    static char* argv[] = {name, nullptr};
    static wxInitializer toolkit(argc, argv);
    static std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    static wxEventLoopActivator active(loop.get());
    return toolkit.IsOk();
  }();
  (void)started;
}

// About `bytes` of words, as a clip of prose holds them.
std::string Prose(std::mt19937& rng, std::size_t bytes) {
  static const std::string vocabulary[] = {"the", "record", "was", "copied", "from", "a", "window", "into", "list"};
  std::string text;
  while (text.size() < bytes) text += vocabulary[rng() % 9] + ((rng() & 7) ? " " : ".\n");
  text.resize(bytes);
  return text;
}

// 1000 records of about 1 KB of text each (the text item in the record's
// block as well as its plain text, as a capture holds it).
const pq::RecordList& ThousandRecords() {
  static pq::RecordList* list = [] {
    std::mt19937 rng(7);
    auto* l = new pq::RecordList;
    l->name = "Work";
    l->maxRecords = 1000;
    for (int i = 0; i < 1000; ++i) {
      auto r = boost::make_shared<pq::Record>();
      r->SetText(wxString::FromUTF8(Prose(rng, 1024) + " #" + std::to_string(i)));
      r->application = "/usr/bin/some-editor";
      l->AddRecord(r);
    }
    return l;
  }();
  return *list;
}

struct TwoComputers {
  Peer laptop{"127.0.0.2"};
  Peer desktop{"127.0.0.3"};
  pq::RecordList& inbox = desktop.AddList("Inbox");
  TwoComputers() {
    desktop.Trust("127.0.0.2", "", "Inbox");
    inbox.maxRecords = 1000;
  }
  // A list's frame body sent from the laptop's address by a raw client, so
  // that nothing of a sending side grows meanwhile; false when refused.
  bool SendListRaw(const cmn::mblock<char>& body) {
    RawClient client;
    if (!client.Connect("127.0.0.2", desktop.Port(), desktop.address) || !client.Handshake() ||
        !client.Query("bench", net::KIND_RECORD_LIST) || client.Reply().result != 0)
      return false;
    return client.WriteFrame(body);
  }
};

void BM_RecordListOf1000Records(benchmark::State& state) {
  Toolkit();
  TwoComputers net;
  const pq::RecordList& list = ThousandRecords();
  for (auto _ : state) {
    net.inbox.Clear();
    net::SendRecordList(net.laptop.server.get(), &list, net.desktop.Where());
    if (!RunUntil([&] { return net.inbox.GetCount() == 1000; }, std::chrono::seconds(30))) {
      state.SkipWithError("the records did not arrive");
      break;
    }
  }
  state.counters["payload_KiB"] = static_cast<double>(net::EncodeObject(list).size()) / 1024.0;
}
BENCHMARK(BM_RecordListOf1000Records)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

long StatusValue(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string name = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return 0;
}

// The receiving side's peak resident memory above what it held before,
// against the decoded size of the payload, sent from bytes encoded
// beforehand.
void BM_ReceivingPeakMemory(benchmark::State& state) {
  Toolkit();
  TwoComputers net;
  const cmn::mblock<char> body = net::EncodeObject(ThousandRecords());
  const double decoded = static_cast<double>(Inflate(body).size());
  double worst = 0;
  for (auto _ : state) {
    net.inbox.Clear();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = StatusValue("VmRSS");
    if (!net.SendListRaw(body)) {
      state.SkipWithError("the transfer was refused");
      break;
    }
    RunUntil([&] { return net.inbox.GetCount() == 1000; }, std::chrono::seconds(30));
    const double peak = static_cast<double>(StatusValue("VmHWM") - before) * 1024.0;
    worst = std::max(worst, peak);
  }
  state.counters["decoded_KiB"] = decoded / 1024.0;
  state.counters["peak_above_idle_KiB"] = worst / 1024.0;
  state.counters["peak_over_decoded"] = worst / decoded;
}
BENCHMARK(BM_ReceivingPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A record to a server that holds as many of 500 idle connections as its caps
// let it: from how many addresses they come is the argument.
void BM_RecordWhile500IdleConnectionsWait(benchmark::State& state) {
  Toolkit();
  TwoComputers net;
  const int addresses = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 500; ++i) {
    auto c = std::make_unique<RawClient>();
    const std::string from = "127.0.1." + std::to_string(1 + i % addresses);
    c->socket.Open(net::Endpoint{Address(from), 0});
    c->socket.StartConnect(net::Endpoint{Address(net.desktop.address), net.desktop.Port()});
    idle.push_back(std::move(c));
  }
  std::size_t held = 0;
  RunUntil([&] {
    held = std::max(held, net.desktop.server->GetReceiverCount());
    return false;
  }, std::chrono::milliseconds(1500));
  const long rss = StatusValue("VmRSS");
  const pq::RecordPtr record = boost::make_shared<pq::Record>();
  record->SetText("through the crowd");
  for (auto _ : state) {
    const unsigned count = net.inbox.GetCount();
    net::SendRecord(net.laptop.server.get(), record, net.desktop.Where());
    if (!RunUntil([&] { return net.inbox.GetCount() > count; }, std::chrono::seconds(10))) {
      state.SkipWithError("the record did not arrive");
      break;
    }
  }
  state.counters["receivers_held"] = static_cast<double>(held);
  state.counters["threads"] = static_cast<double>(StatusValue("Threads"));
  state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_RecordWhile500IdleConnectionsWait)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// A trusted record while eight idle connections from the sender's own
// address (as any local user can open when 127.0.0.1 is trusted) fill that
// address's cap; before each send the idle ones are topped up to eight.
void BM_RecordWhileEightIdleConnectionsFromItsAddressWait(benchmark::State& state) {
  Toolkit();
  TwoComputers net;
  std::vector<std::unique_ptr<RawClient>> idle;
  const pq::RecordPtr record = boost::make_shared<pq::Record>();
  record->SetText("past the idle ones");
  for (auto _ : state) {
    state.PauseTiming();
    idle.erase(std::remove_if(idle.begin(), idle.end(),
                              [](const std::unique_ptr<RawClient>& c) {
                                pollfd p{c->socket.Fd(), POLLIN, 0};
                                return ::poll(&p, 1, 0) > 0;  // ended to make room
                              }),
               idle.end());
    while (idle.size() < 8) {
      idle.push_back(std::make_unique<RawClient>());
      idle.back()->Connect("127.0.0.2", net.desktop.Port(), net.desktop.address);
    }
    RunUntil([&] { return net.desktop.server->GetReceiverCount() == 8; }, std::chrono::seconds(10));
    const unsigned count = net.inbox.GetCount();
    state.ResumeTiming();
    net::SendRecord(net.laptop.server.get(), record, net.desktop.Where());
    if (!RunUntil([&] { return net.inbox.GetCount() > count; }, std::chrono::seconds(10))) {
      state.SkipWithError("the record did not arrive");
      break;
    }
  }
}
BENCHMARK(BM_RecordWhileEightIdleConnectionsFromItsAddressWait)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own
}

// A host that takes every connection (the system's backlog does) and never
// answers, while automatic sending hands it a record every 100 ms: the
// threads and descriptors above what the process held before, at their
// worst, over `seconds` (past the 30 s after which the first senders give
// up, so the queue turns over).
void BM_DeadDestinationUnderACaptureEvery100ms(benchmark::State& state) {
  Toolkit();
  Peer laptop("127.0.0.2", false);
  net::Listener dead;
  dead.Open(net::Endpoint{Address("127.0.0.4"), 0}, 1024);
  const NetworkAddress to("127.0.0.4", dead.Port());
  const pq::RecordPtr record = boost::make_shared<pq::Record>();
  record->SetText("captured");
  const long threads0 = StatusValue("Threads");
  const std::size_t fds0 = OpenDescriptors();
  long threads = 0;
  std::size_t fds = 0, sends = 0;
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
    while (std::chrono::steady_clock::now() < end) {
      net::SendRecord(laptop.server.get(), record, to);
      ++sends;
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      RunUntil([&] {
        threads = std::max(threads, StatusValue("Threads") - threads0);
        fds = std::max(fds, OpenDescriptors() - fds0);
        return std::chrono::steady_clock::now() >= next;
      });
    }
  }
  const std::vector<std::string> lines = laptop.services.Lines();
  state.counters["sends"] = static_cast<double>(sends);
  state.counters["failed_logged"] = static_cast<double>(lines.size());
  state.counters["threads_most"] = static_cast<double>(threads);
  state.counters["descriptors_most"] = static_cast<double>(fds);
  state.counters["senders_registered_at_end"] = static_cast<double>(laptop.server->GetSenderCount());
}
BENCHMARK(BM_DeadDestinationUnderACaptureEvery100ms)->Arg(40)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The longest turn of the receiving side's loop (its GUI thread) from the
// list's arrival until it is filed into a list keeping the second argument's
// count, in a history that holds 8 more lists of 1000 records of 1 KB: the
// worst the user's windows wait.
void BM_WorstGuiTurnFilingTheLargestAcceptedList(benchmark::State& state) {
  Toolkit();
  TwoComputers net;
  net.inbox.maxRecords = static_cast<unsigned>(state.range(1));
  for (int l = 0; l < 8; ++l) {
    pq::RecordList& full = l == 0 ? net.desktop.Main() : net.desktop.AddList("Full " + std::to_string(l));
    full.maxRecords = 1000;
    for (const pq::RecordPtr& r : ThousandRecords().GetRecords()) full.AddRecord(r);
  }
  pq::RecordList huge;
  huge.name = "Huge";
  huge.dropOldest = false;  // as long as it is made
  for (int i = 0; i < state.range(0); ++i) {
    auto r = boost::make_shared<pq::Record>();
    r->text = std::to_string(i);
    huge.AddRecord(r);
  }
  const cmn::mblock<char> body = net::EncodeObject(huge);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  double worst = 0;
  for (auto _ : state) {
    net.inbox.Clear();
    const std::size_t notices = net.desktop.NoticeCount(ID_NOTIFY_LIST_RECEIVED);
    if (!net.SendListRaw(body)) {
      state.SkipWithError("the transfer was refused");
      break;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (net.desktop.NoticeCount(ID_NOTIFY_LIST_RECEIVED) == notices || net.desktop.server->IsFiling()) {
      if (std::chrono::steady_clock::now() > end) {
        state.SkipWithError("the list was not filed");
        return;
      }
      const auto start = std::chrono::steady_clock::now();
      wxTheApp->ProcessPendingEvents();
      loop->DispatchTimeout(0);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      loop->DispatchTimeout(1);  // waiting, not working
    }
    if (net.inbox.GetCount() != net.inbox.GetMaxRecords()) state.SkipWithError("the list is not full");
  }
  state.counters["records"] = static_cast<double>(huge.GetCount());
  state.counters["payload_KiB"] = static_cast<double>(body.size()) / 1024.0;
  state.counters["worst_turn_ms"] = worst;
}
BENCHMARK(BM_WorstGuiTurnFilingTheLargestAcceptedList)->Args({200000, 100})->Args({200000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Building the data object of a record whose item block unpacks to four
// items of the argument's MiB of zeros each, from a few MB (what showing or
// pasting it does on the GUI thread, where the item-block budget of 512 MiB
// bounds it): the time per attempt, and the peak resident memory above what
// was held before.
void BM_ShowingABombItemBlock(benchmark::State& state) {
  Toolkit();
  const std::uint64_t each = std::uint64_t(state.range(0)) << 20;
  auto record = boost::make_shared<pq::Record>();
  record->text = "[bomb]";
  record->items = BombItemBlock(each, 4);
  record->textIndex = -1;
  double worst = 0;
  bool refused = false;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusValue("VmRSS");
    try {
      if (pq::DataObject* shown = record->CreateDataObject(nullptr)) shown->Release();
    } catch (const std::exception&) {  // past the budget or another bound
      refused = true;
    }
    worst = std::max(worst, static_cast<double>(StatusValue("VmHWM") - before) / 1024.0);
  }
  state.counters["packed_KiB"] = static_cast<double>(record->items.size()) / 1024.0;
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_above_idle_MiB"] = worst;
}
BENCHMARK(BM_ShowingABombItemBlock)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
