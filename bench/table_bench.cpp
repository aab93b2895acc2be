// The result tables over a crawl of 100,000 pages and 3,000,000 link records stored into the
// application state, each request through the route table as the page sends it:
//   internal tab at offset 50,000, 220 rows                           (target  50 ms)
//   internal, 2xx, a Russian word found in 1 % of titles, title:desc  (target 150 ms)
//   the totals of every tab                                           (target 200 ms)
//   the light report                                                  (target 250 ms)
//   page-links among the 3,000,000 link records                       (target 200 ms)
//   the links tab searched for a word, and sorted by anchor          (targets 300 ms, 500 ms)
//   the internal tab searched for a word of every row's text snippet, and for a word no row
//   holds whose letters and pairs of letters every row has                (target 150 ms)
//   the internal and titles tabs sorted by a text column, and by the title length
// the first three also while a thread appends page rows as a crawl does, and the first two over
// the same crawl stored as a history snapshot (the first request, which reads the snapshot,
// reported on its own). Every request reports the bytes it allocated. The first request of each
// target is timed on its own (first_request_ms) and left out of the average: it works out what
// later requests find kept between them (the inlink counts of the lists, the facts of the page
// rows, the comparison forms of the link addresses).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>

#include "api/api.h"
#include "api/crawl_view.h"
#include "api/row_facts_cache.h"
#include "platform/http.h"
#include "state/state.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"
#include "support/bench_main.h"
#include "support/generated_crawl.h"

// Bytes allocated through operator new, counted for the requests measured.
namespace {
std::atomic<size_t> gAllocated{0};
}  // namespace

void* operator new(size_t n) {
  gAllocated.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace zv {
namespace {

constexpr size_t kPages = 100000;

const std::string kSaleWord = "%D1%80%D0%B0%D1%81%D0%BF%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B0";  // "распродажа"

struct Fixture {
  http::Handler table;
  std::string pageURL;
};

struct StoredFixture {
  double firstRequestSeconds = 0;
  size_t firstRequestAlloc = 0;
  std::string crawlID;
};

// The snapshot written for the benchmark goes at exit.
struct SnapshotRemoval {
  std::string path;
  ~SnapshotRemoval() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
} gSnapshotRemoval;

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    out.table = buildDesktopHandler();
    test::GeneratedCrawl c = test::generateCrawl(kPages);
    out.pageURL = c.internal[4242].URL;

    test::storeInAppState(c);
    return out;
  }();
  return f;
}

// The crawl stored as a history snapshot, and its first request (which reads and analyses the
// snapshot), made when a benchmark of the stored crawl first runs.
StoredFixture& storedFixture() {
  static StoredFixture s = [] {
    StoredFixture out;
    Fixture& f = fixture();
    // The same generated crawl as the state holds, as a snapshot file holds it.
    test::GeneratedCrawl c = test::generateCrawl(kPages);
    CrawlFile file;
    file.Version = "5.1.2";
    file.BaseURL = c.site.BaseURL;
    file.SiteInfo = std::move(c.site);
    file.Internal = std::move(c.internal);
    file.External = std::move(c.external);
    file.Links = std::move(c.links);
    file.SitemapURLs = std::move(c.sitemap);
    historyStore store = defaultHistoryStore();
    HistorySummary summary;
    summary.Status = "completed";
    summary.StartedAt = "2026-03-14T06:00:00Z";
    summary.Pages = static_cast<int64_t>(kPages);
    Result<HistorySummary> written = store.writeSnapshot(file, summary);
    if (written.err) std::fprintf(stderr, "snapshot: %s\n", written.err.text().c_str());
    out.crawlID = written.value.CrawlID;
    if (!written.err) gSnapshotRemoval.path = store.dir + "/" + out.crawlID + ".kscrawl.json";
    http::Request r;
    r.method = "GET";
    r.setTarget("/api/table?tab=internal&offset=50000&limit=220&crawl_id=" + out.crawlID);
    http::BufferedWriter w;
    const size_t before = gAllocated.load();
    const auto t0 = std::chrono::steady_clock::now();
    f.table(w, r);
    out.firstRequestSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.firstRequestAlloc = gAllocated.load() - before;
    return out;
  }();
  return s;
}

// One request through the route table; its body size and the bytes it allocated.
size_t request(const std::string& target, size_t& allocated) {
  http::Request r;
  r.method = "GET";
  r.setTarget(target);
  http::BufferedWriter w;
  const size_t before = gAllocated.load();
  fixture().table(w, r);
  allocated = gAllocated.load() - before;
  if (w.status() != 200) std::fprintf(stderr, "%s: %d %s\n", target.c_str(), w.status(), w.body().substr(0, 200).c_str());
  return w.body().size();
}

// Appends page rows while it lives, as a crawl stores them.
struct Appender {
  std::atomic<bool> stop{false};
  std::thread t;
  Appender() {
    t = std::thread([this] {
      size_t i = 0;
      while (!stop) {
        PageResult p;
        p.URL = "https://bench.test/new/" + std::to_string(i++);
        p.Status = 200;
        p.Title = "Новая страница";
        p.TextSnippet = std::string(300, 'n');
        p.TextSnippet.pack();
        appState().addInternal(std::move(p));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~Appender() {
    stop = true;
    t.join();
  }
};

// The first request of a target in the process, timed on its own: it may work out what later
// requests find kept (the comparison forms of the link addresses, the facts of the rows).
double firstRequestMs(const std::string& target) {
  static std::map<std::string, double> first;
  auto it = first.find(target);
  if (it != first.end()) return it->second;
  size_t allocated = 0;
  const auto t0 = std::chrono::steady_clock::now();
  request(target, allocated);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return first[target] = ms;
}

void runRequests(benchmark::State& state, const std::string& target) {
  fixture();
  state.counters["first_request_ms"] = firstRequestMs(target);
  size_t allocated = 0, bytes = 0;
  for (auto _ : state) bytes = request(target, allocated);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["alloc_bytes_per_request"] = static_cast<double>(allocated);
  state.counters["kept_text_MB"] = static_cast<double>(rowFactsCache().textBytesKept()) / 1e6;
}

void BM_InternalOffset50000(benchmark::State& s) { runRequests(s, "/api/table?tab=internal&offset=50000&limit=220"); }
void BM_FilterSearchSort(benchmark::State& s) {
  runRequests(s, "/api/table?tab=internal&filter=2xx&q=" + kSaleWord + "&sort=title:desc&limit=220");
}
void BM_LightReport(benchmark::State& s) { runRequests(s, "/api/fullreport?light=1"); }
void BM_PageLinks(benchmark::State& s) { runRequests(s, "/api/page-links?url=" + fixture().pageURL); }
void BM_LinksSearch(benchmark::State& s) {
  runRequests(s, "/api/links?offset=0&limit=220&filter=all&q=" + kSaleWord + "&sort=");
}
void BM_LinksSort(benchmark::State& s) { runRequests(s, "/api/links?offset=0&limit=220&filter=all&q=&sort=anchor:desc"); }

// "слово7" and "лово100" (no row holds it).
const std::string kSnippetWord = "%D1%81%D0%BB%D0%BE%D0%B2%D0%BE7";
const std::string kMissingWord = "%D0%BB%D0%BE%D0%B2%D0%BE100";
void BM_InternalSearch(benchmark::State& s) {
  runRequests(s, "/api/table?tab=internal&offset=0&limit=220&filter=all&q=" +
                     (s.range(0) == 0 ? kSnippetWord : kMissingWord) + "&sort=");
}
void BM_PageTabSort(benchmark::State& s) {
  static const char* const kTargets[] = {"tab=internal&filter=all&q=&sort=title:desc",
                                         "tab=internal&filter=all&q=&sort=url",
                                         "tab=titles&filter=all&q=&sort=_tlen:desc",
                                         "tab=security&filter=all&q=&sort=title"};
  runRequests(s, std::string("/api/table?offset=0&limit=220&") + kTargets[s.range(0)]);
}

void BM_TotalsOfAllTabs(benchmark::State& state) {
  fixture();
  static const double firstMs = [] {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tableTotalsForView(*currentCrawlDataView()));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }();
  state.counters["first_request_ms"] = firstMs;
  size_t allocated = 0;
  for (auto _ : state) {
    ViewPtr v = currentCrawlDataView();
    const size_t before = gAllocated.load();
    auto totals = tableTotalsForView(*v);
    allocated = gAllocated.load() - before;
    benchmark::DoNotOptimize(totals);
  }
  state.counters["alloc_bytes_per_request"] = static_cast<double>(allocated);
}

void BM_WhileAppending(benchmark::State& state) {
  fixture();
  Appender appender;
  const std::string targets[] = {"/api/table?tab=internal&offset=50000&limit=220",
                                 "/api/table?tab=internal&filter=2xx&q=" + kSaleWord + "&sort=title:desc&limit=220"};
  const std::string& target = targets[state.range(0)];
  if (state.range(0) == 2) {
    for (auto _ : state) benchmark::DoNotOptimize(tableTotalsForView(*currentCrawlDataView()));
    return;
  }
  size_t allocated = 0;
  for (auto _ : state) request(target, allocated);
  state.counters["alloc_bytes_per_request"] = static_cast<double>(allocated);
}

void BM_StoredCrawl(benchmark::State& state) {
  const StoredFixture& stored = storedFixture();
  const std::string base = "/api/table?crawl_id=" + stored.crawlID;
  const std::string target = state.range(0) == 0 ? base + "&tab=internal&offset=50000&limit=220"
                                                  : base + "&tab=internal&filter=2xx&q=" + kSaleWord +
                                                        "&sort=title:desc&limit=220";
  size_t allocated = 0;
  // The very first request of the stored crawl (which read and analysed the snapshot).
  state.counters["first_request_s"] = stored.firstRequestSeconds;
  state.counters["first_alloc_bytes"] = static_cast<double>(stored.firstRequestAlloc);
  // The first request of this target on the view already read.
  state.counters["first_request_ms"] = firstRequestMs(target);
  for (auto _ : state) request(target, allocated);
  state.counters["alloc_bytes_per_request"] = static_cast<double>(allocated);
}

BENCHMARK(BM_InternalOffset50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FilterSearchSort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TotalsOfAllTabs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LightReport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PageLinks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LinksSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LinksSort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_InternalSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PageTabSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_WhileAppending)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StoredCrawl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace zv

ZV_BENCHMARK_MAIN()
