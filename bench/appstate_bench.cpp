// Copies out of the application state on a crawl of 100,000 realistic page rows: the shared
// copy with inlink counts (what every request of the page takes; counted once while nothing
// changes, and counted again on every copy while the crawl adds links), the private copy of every
// text, the full snapshot, and readers copying while the crawl appends rows. Prints the
// resident memory before and after holding a copy, and the longest wait of a reader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/bench_main.h"
#include "state/state.h"

namespace zv {
namespace {

constexpr int kPages = 100000;

long residentKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

PageResult realisticPage(int i) {
  PageResult p;
  p.URL = "https://shop.example.test/catalog/section-" + std::to_string(i % 300) + "/item-" + std::to_string(i);
  p.Status = i % 50 == 0 ? 404 : 200;
  p.Depth = i % 6;
  p.Title = "Товар номер " + std::to_string(i % 5000) + " — купить в интернет-магазине";
  p.Desc = "Описание товара " + std::to_string(i) + ": характеристики, цены, доставка по всей стране.";
  p.H1 = "Товар " + std::to_string(i);
  p.ContentType = "text/html; charset=utf-8";
  p.Canonical = p.URL;
  p.CrawlPath = {"https://shop.example.test/", "https://shop.example.test/catalog/", p.URL};
  for (int k = 0; k < 30; ++k)
    p.Outlinks.push_back("https://shop.example.test/catalog/section-" + std::to_string(k) + "/item-" +
                         std::to_string((i + k * 7) % kPages));
  p.HeaderText = std::string(600, 'h');
  p.TextSnippet = std::string(1500, 't');
  p.WordCount = 300 + i % 700;
  return p;
}

// One state filled like the end of a crawl: rows, inlinks (each page links 20 others).
struct Filled {
  InlinkRegistry registry;
  AppState state{registry};
  Filled() {
    for (int i = 0; i < kPages; ++i) {
      PageResult p = realisticPage(i);
      for (int k = 1; k <= 20; ++k)
        registry.Add(p.URL, "https://shop.example.test/catalog/section-" + std::to_string(((i + k) % kPages) % 300) +
                                "/item-" + std::to_string((i + k) % kPages));
      if (p.Status >= 400) state.addError(p);
      state.addInternal(std::move(p));
    }
  }
};

Filled& filled() {
  static Filled f;
  return f;
}

// Storing a crawl's link records in the state's compact list (what a load and the end-of-crawl
// pass do): 400,000 records, eight per page, given as copies.
void BM_LinkListFromRecords(benchmark::State& st) {
  std::vector<LinkRecord> links;
  links.reserve(400000);
  for (int i = 0; i < 50000; ++i) {
    const std::string source = "https://shop.example.test/catalog/section-" + std::to_string(i % 300) + "/item-" + std::to_string(i);
    const std::string title = "Товар номер " + std::to_string(i) + " — купить в интернет-магазине";
    for (int k = 1; k <= 8; ++k) {
      LinkRecord l;
      l.Source = l.SourceURL = source;
      l.Target = l.TargetURL = l.NormalizedTarget = "https://shop.example.test/catalog/section-" +
                                                    std::to_string(k) + "/item-" + std::to_string((i + k * 37) % 50000);
      l.Anchor = l.Text = "Подробнее о товаре";
      l.Type = l.LinkType = "html";
      l.IsInternal = true;
      l.SourceTitle = title;
      links.push_back(std::move(l));
    }
  }
  for (auto _ : st) {
    LinkList list;
    for (const LinkRecord& l : links) list.push_back(l);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_LinkListFromRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SnapInternalRows(benchmark::State& st) {
  Filled& f = filled();
  long before = residentKB();
  long held = 0;
  for (auto _ : st) {
    PageRows rows = f.state.snapInternalRows();
    benchmark::DoNotOptimize(rows.size());
    held = residentKB();
  }
  st.counters["rows"] = kPages;
  st.counters["rss_MB_state"] = before / 1024.0;
  st.counters["rss_MB_extra_copy"] = (held - before) / 1024.0;
}
BENCHMARK(BM_SnapInternalRows)->Unit(benchmark::kMillisecond);

// During a crawl the registry changes between two copies, so every copy counts every row again.
void BM_SnapInternalRowsWhileRegistryChanges(benchmark::State& st) {
  Filled& f = filled();
  for (auto _ : st) {
    f.registry.Add("https://shop.example.test/", "https://shop.example.test/new");
    PageRows rows = f.state.snapInternalRows();
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_SnapInternalRowsWhileRegistryChanges)->Unit(benchmark::kMillisecond);

void BM_SnapInternalRowsWindow220(benchmark::State& st) {
  Filled& f = filled();
  for (auto _ : st) {
    PageRows rows = f.state.snapInternalRows(50000, 220);
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_SnapInternalRowsWindow220)->Unit(benchmark::kMicrosecond);

void BM_FullSnapshotRows(benchmark::State& st) {
  Filled& f = filled();
  for (auto _ : st) {
    FullSnapshotRows snap = f.state.fullSnapshotRows();
    benchmark::DoNotOptimize(snap.internal.size());
  }
}
BENCHMARK(BM_FullSnapshotRows)->Unit(benchmark::kMillisecond);

// Every text of every row copied: what a private copy costs.
void BM_SnapInternalPrivate(benchmark::State& st) {
  Filled& f = filled();
  long before = residentKB();
  long held = 0;
  for (auto _ : st) {
    std::vector<PageResult> rows = f.state.snapInternal();
    benchmark::DoNotOptimize(rows.size());
    held = residentKB();
  }
  st.counters["rss_MB_extra_copy"] = (held - before) / 1024.0;
}
BENCHMARK(BM_SnapInternalPrivate)->Unit(benchmark::kMillisecond)->Iterations(3);

// A crawl appends 100,000 rows (with their registry entries) while four readers copy the
// page rows over and over (two take a 220-row window, two the whole list); reports the longest
// copy of each kind and the longest append.
void BM_AppendsWhileReadersCopy(benchmark::State& st) {
  std::vector<PageResult> pages;
  pages.reserve(kPages);
  for (int i = 0; i < kPages; ++i) pages.push_back(realisticPage(i));
  double worstReadMs = 0, worstWindowMs = 0, worstAppendMs = 0, appendsSec = 0;
  double p50WindowMs = 0, p99WindowMs = 0, p999WindowMs = 0;
  long copies = 0;
  for (auto _ : st) {
    st.PauseTiming();
    InlinkRegistry registry;
    AppState state(registry);
    std::atomic<bool> writing{true};
    std::atomic<long> copiesMade{0};
    std::vector<std::thread> readers;
    std::vector<double> worst(4, 0.0);
    std::vector<std::vector<double>> windowTimes(4);
    for (int r = 0; r < 4; ++r)
      readers.emplace_back([&, r] {
        while (writing) {
          auto t0 = std::chrono::steady_clock::now();
          PageRows rows = r % 2 ? state.snapInternalRows() : state.snapInternalRows(0, 220);
          (void)state.progressSnapshot();
          double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          worst[r] = std::max(worst[r], ms);
          if (r % 2 == 0 && windowTimes[r].size() < 2000000) windowTimes[r].push_back(ms);
          benchmark::DoNotOptimize(rows.size());
          ++copiesMade;
        }
      });
    st.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < 20; k += 4) registry.Add(pages[i].URL, pages[(i + k + 1) % kPages].URL);
      state.addInternal(pages[i]);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worstAppendMs = std::max(worstAppendMs, ms);
    }
    appendsSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.PauseTiming();
    writing = false;
    for (auto& t : readers) t.join();
    worstWindowMs = std::max(worst[0], worst[2]);
    std::vector<double> all = windowTimes[0];
    all.insert(all.end(), windowTimes[2].begin(), windowTimes[2].end());
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
      p50WindowMs = all[all.size() / 2];
      p99WindowMs = all[all.size() * 99 / 100];
      p999WindowMs = all[all.size() * 999 / 1000];
    }
    worstReadMs = std::max(worst[1], worst[3]);
    copies = copiesMade;
    st.ResumeTiming();
  }
  st.counters["appends_per_s"] = kPages / appendsSec;
  st.counters["worst_append_ms"] = worstAppendMs;
  // A 220-row window copy is almost all lock wait: its worst time is the longest reader stall.
  st.counters["worst_window_copy_ms"] = worstWindowMs;
  st.counters["p50_window_copy_ms"] = p50WindowMs;
  st.counters["p99_window_copy_ms"] = p99WindowMs;
  st.counters["p999_window_copy_ms"] = p999WindowMs;
  st.counters["worst_full_copy_ms"] = worstReadMs;
  st.counters["reader_copies"] = static_cast<double>(copies);
}
BENCHMARK(BM_AppendsWhileReadersCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zv

ZV_BENCHMARK_MAIN()
