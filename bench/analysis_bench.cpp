// Post-crawl analysis over a large generated crawl: the enrichment pass with link scores and
// the redirect, canonical, hreflang and sitemap checks, followed by the issue library.
// 100,000 pages and 3,000,000 link records; one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/enrich.h"
#include "analysis/issues_library.h"
#include "support/bench_main.h"
#include "support/generated_crawl.h"

namespace zv {
namespace {

// Each iteration generates a crawl with the timer paused, moves it through enrichCrawlData and
// hands the resulting tables to buildIssuesLibrary. Three steady_clock readings split the work
// between those two calls, and the counters report each share as an average per iteration.
constexpr size_t kPages = 100000;

void BM_EnrichChecksAndIssueLibrary(benchmark::State& state) {
  double enrichSeconds = 0, librarySeconds = 0;
  size_t issues = 0, rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew for each iteration because the enrichment takes the pages and links by move, so a
    // crawl can't be used twice.
    test::GeneratedCrawl c = test::generateCrawl(kPages);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    EnrichedCrawl e = enrichCrawlData(std::move(c.internal), c.external, std::move(c.links), c.sitemap);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<IssueRecord> lib =
        buildIssuesLibrary(c.site, e.Internal, e.RedirectIssues, e.CanonicalIssues, e.HreflangIssues, e.SitemapIssues);
    const auto t2 = std::chrono::steady_clock::now();
    enrichSeconds += std::chrono::duration<double>(t1 - t0).count();
    librarySeconds += std::chrono::duration<double>(t2 - t1).count();
    // Sizes are overwritten, not summed: the counters show the last iteration's, while the seconds
    // add up and are divided by the iteration count.
    issues = lib.size();
    rows = e.RedirectIssues.size() + e.CanonicalIssues.size() + e.HreflangIssues.size() + e.SitemapIssues.size();
    benchmark::DoNotOptimize(lib.data());
    state.PauseTiming();
    // Emptied under the paused timer, so that freeing the large tables isn't measured.
    e = EnrichedCrawl{};
    lib.clear();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["enrich_s"] = enrichSeconds / n;
  state.counters["library_s"] = librarySeconds / n;
  state.counters["issue_records"] = static_cast<double>(issues);
  state.counters["table_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EnrichChecksAndIssueLibrary)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace zv

ZV_BENCHMARK_MAIN()
