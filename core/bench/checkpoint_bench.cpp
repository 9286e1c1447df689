// The checkpoint of the history while the program runs: what the GUI thread
// pays for one (the snapshot, and starting the thread that writes it) with
// ten lists of 1000 records of 1 KB of text, and how long the writing takes
// on its own thread meanwhile. Run by hand: build/bin/core_bench
// --benchmark_filter=Checkpoint.
#include <chrono>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "appversion.h"
#include "bench_text.h"
#include "pq/checkpoint.h"
#include "pq/dataobject.h"
#include "pq/history.h"
#include "pq/item.h"
#include "pq/record.h"
#include "sandbox.h"

namespace {

constexpr int kLists = 10;
constexpr int kRecords = 1000;
constexpr std::size_t kTextBytes = 1024;

// Ten ordinary lists (the most a history holds), each full.
pq::History& TenFullLists() {
  static pq::History* history = [] {
    auto* h = new pq::History;
    std::mt19937 rng(7);
    int n = 0;
    for (int l = 0; l < kLists; ++l) {
      auto* list = new pq::RecordList;
      list->name = "List " + std::to_string(l);
      list->maxRecords = kRecords;
      for (int r = 0; r < kRecords; ++r) {
        auto* d = new pq::DataObject;
        d->Items().push_back(new pq::TextItem(bench::Words(rng, kTextBytes) + " #" + std::to_string(n++)));
        auto record = boost::make_shared<pq::Record>();
        record->SetItems(*d);
        d->Release();
        record->application = "/usr/bin/some-editor";
        list->AddRecord(record);
      }
      h->InsertRecordList(list, static_cast<unsigned>(l));
    }
    h->SetMainList(h->GetLists()[0]);
    return h;
  }();
  return *history;
}

void BM_CheckpointGuiThread(benchmark::State& state) {
  pq::History& h = TenFullLists();
  const wxString path = wxString::FromUTF8(testing_sandbox::MakeTempDir("checkpoint") + "/pastiq_history");
  // No timer here (no toolkit application): each turn is called by hand.
  pq::HistoryCheckpoint checkpoint(h, path, ArchiveInfo(APP_VERSION_CODE, 1), nullptr);
  double writeMs = 0;
  double worstMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    h.GetLists()[0]->MoveRecordToFront(kRecords - 1);  // a change to write
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    checkpoint.Tick();
    const auto started = std::chrono::steady_clock::now();
    state.PauseTiming();
    checkpoint.Finish();
    const auto written = std::chrono::steady_clock::now();
    worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(started - start).count());
    writeMs += std::chrono::duration<double, std::milli>(written - start).count();
    state.ResumeTiming();
  }
  state.counters["gui_worst_ms"] = worstMs;
  state.counters["write_ms"] = writeMs / static_cast<double>(state.iterations());
  state.counters["checkpoints"] = checkpoint.Written();
}
BENCHMARK(BM_CheckpointGuiThread)->Name("Checkpoint/GuiThread")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
