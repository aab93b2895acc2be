// Saving and loading a crawl of 50,000 pages (targets: 3 s each), with the encode, decode and
// re-analysis steps that make up those times measured on their own.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/strfmt.h"
#include "state/state.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/crawl_history.h"
#include "storage/history_store.h"
#include "support/bench_main.h"
#include "support/bench_pages.h"

using namespace zv;
using namespace zv::bench_support;

namespace {

constexpr int kPages = 50000;
constexpr int kOutlinks = kBenchOutlinks;
constexpr int kExternal = kBenchExternal;
const std::string& kBase = kBenchBase;

// Fills the application state with a crawl of the given size, as the crawl would have stored it
// (again only when the size changes).
void fillState(int count) {
  static int filled = 0;
  if (filled == count) return;
  filled = count;
  AppState& st = appState();
  InlinkRegistry& reg = inlinkRegistry();
  st.reset();
  reg.Clear();
  st.write([](AppState::Fields& f) {
    f.baseURL = kBase;
    f.settings.URL = kBase;
    f.siteInfo.BaseURL = kBase;
    f.report.SiteURL = kBase;
    f.report.SitemapURLs = {kBase + "/", pageURL(1), pageURL(2)};
  });
  std::vector<LinkRecord> links;
  links.reserve(static_cast<size_t>(count) * kOutlinks);
  std::vector<PageResult> pages;
  pages.reserve(count);
  for (int i = 0; i < count; ++i) {
    PageResult p = benchPage(i, count);
    for (const auto& o : p.Outlinks.list()) {
      reg.Add(p.URL, o);
      links.push_back(benchLink(p, o));
    }
    pages.push_back(std::move(p));
  }
  st.replaceInternalRows(pages);
  for (int i = 0; i < kExternal; ++i) {
    PageResult e;
    e.URL = strf("https://partner-%d.example/", i);
    e.IsExternal = true;
    e.Status = 200;
    st.addExternal(e);
  }
  st.replaceLinks(std::move(links));
  for (int i = 0; i < 1000; ++i) st.addLog(strf("%d  HTTP 200  %s", i, pageURL(i).c_str()));
}

// The file the load benchmarks read, removed when the program ends.
struct SavedFile {
  std::string path;
  ~SavedFile() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

void fillStateOnce() { fillState(kPages); }

std::string savedOnce() {
  static SavedFile saved;
  if (saved.path.empty()) {
    fillStateOnce();
    Result<std::string> r = saveCrawlFile();
    saved.path = r.value;
  }
  return saved.path;
}

void BM_SaveCrawlFile(benchmark::State& state) {
  fillStateOnce();
  for (auto _ : state) {
    Result<std::string> r = saveCrawlFile();
    if (r.err) state.SkipWithError(r.err.text().c_str());
    state.PauseTiming();
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(r.value)) / 1e6;
    std::filesystem::remove(r.value);
    state.ResumeTiming();
  }
}

void BM_EncodeCrawlFile(benchmark::State& state) {
  fillStateOnce();
  CrawlFile f = currentCrawlFile();
  for (auto _ : state) benchmark::DoNotOptimize(encodeCrawlFile(f));
}

// The encoding that saving does: the state's shared rows streamed out, here to nowhere.
void BM_EncodeCrawlRows(benchmark::State& state) {
  fillStateOnce();
  CrawlFileRows f = currentCrawlRows();
  for (auto _ : state) {
    size_t bytes = 0;
    json::Writer w([&](std::string_view piece) { bytes += piece.size(); }, /*indent=*/true);
    w.beginObject();
    json::writeMembers(w, f);
    w.endObject();
    w.flush();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_DecodeCrawlFile(benchmark::State& state) {
  fillStateOnce();
  std::string text = encodeCrawlFile(currentCrawlFile());
  for (auto _ : state) benchmark::DoNotOptimize(decodeCrawlFile(text));
}

void BM_RecomputeDerivedTables(benchmark::State& state) {
  fillStateOnce();
  CrawlFile f = currentCrawlFile();
  for (auto _ : state) {
    state.PauseTiming();
    CrawlFile copy = f;
    state.ResumeTiming();
    recomputeDerivedTables(copy);
  }
}

void BM_LoadCrawlFile(benchmark::State& state) {
  const std::string path = savedOnce();
  for (auto _ : state) {
    Result<std::string> r = loadCrawlFile(path);
    if (r.err) state.SkipWithError(r.err.text().c_str());
  }
}

// The snapshot that the end-of-crawl pass writes into the crawl history, for a crawl of
// range(0) pages: taken from the state, streamed into a hidden file, flushed to the device and
// renamed. The fill of the state is not timed.
void BM_FinishCrawlHistory(benchmark::State& state) {
  fillState(static_cast<int>(state.range(0)));
  const std::string dir = std::filesystem::temp_directory_path() / "zv_storage_bench_history";
  std::filesystem::remove_all(dir);
  historyStore store{dir, nullptr, nullptr};
  for (auto _ : state) {
    beginCrawlHistoryIn(store, kBase);
    Result<HistorySummary> r = finishCrawlHistoryIn(store, false);
    if (r.err) state.SkipWithError(r.err.text().c_str());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_SaveCrawlFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeCrawlFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeCrawlRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeCrawlFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecomputeDerivedTables)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCrawlFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FinishCrawlHistory)->Unit(benchmark::kMillisecond)->Arg(50000)->Arg(5000)->Iterations(3);

ZV_BENCHMARK_MAIN()
