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
#include "base/strfmt.h"
#include "support/bench_main.h"

namespace zv {
namespace {

constexpr size_t kPages = 100000;
constexpr size_t kLinksPerPage = 30;

struct Crawl {
  std::vector<PageResult> internal, external;
  std::vector<LinkRecord> links;
  std::vector<std::string> sitemap;
  SiteInfo site;
};

std::string pageURL(size_t i) { return strf("https://bench.test/catalog/section-%zu/item-%zu", i % 97, i); }

Crawl generate() {
  Crawl c;
  uint64_t seed = 88172645463325252ULL;
  auto rnd = [&]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::string words;
  for (int w = 0; w < 120; w++) words += strf("слово%d ", w);

  c.internal.reserve(kPages);
  for (size_t i = 0; i < kPages; i++) {
    PageResult p;
    p.URL = pageURL(i);
    p.Depth = static_cast<int64_t>(i % 7);
    p.ContentType = "text/html; charset=utf-8";
    p.Indexed = "yes";
    const uint64_t r = rnd() % 100;
    p.Status = r < 90 ? 200 : r < 95 ? 301 : r < 98 ? 404 : 500;
    if (p.Status == 301) p.RedirectTo = pageURL((i + 1) % kPages);
    p.Title = strf("Товар %zu — каталог", i % 80000);  // some titles repeat
    p.Desc = strf("Описание товара %zu", i % 90000);
    p.H1 = strf("Товар %zu", i % 80000);
    p.WordCount = static_cast<int64_t>(rnd() % 900);
    p.Size = static_cast<int64_t>(20000 + rnd() % 90000);
    p.ImgNoAlt = static_cast<int64_t>(rnd() % 3);
    p.TextHash = strf("%016zx", i % 95000);
    p.TextSnippet = words + strf("товар %zu", i % 93000);
    p.Canonical = (i % 20 == 0) ? pageURL((i + 3) % kPages) : p.URL;
    p.CanonicalLinks = {p.Canonical};
    if (i % 25 == 0) {
      const size_t base = i - i % 75;
      p.Hreflang = strf("ru %s | en %s | x-default %s", pageURL(base).c_str(), pageURL(base + 25).c_str(),
                        pageURL(base).c_str());
    }
    p.HSTS = (i % 3 == 0) ? "" : "max-age=31536000";
    p.CSP = "default-src 'self'";
    p.XFrame = "DENY";
    p.XContent = "nosniff";
    p.Referrer = (i % 5 == 0) ? "" : "no-referrer";
    p.IsHTTPS = true;
    p.Links = static_cast<int64_t>(kLinksPerPage);
    c.internal.push_back(std::move(p));
  }
  for (size_t i = 0; i < 2000; i++) {
    PageResult e;
    e.URL = strf("https://outside-%zu.test/", i);
    e.Status = (i % 10 == 0) ? 404 : 200;
    e.IsExternal = true;
    c.external.push_back(std::move(e));
  }
  c.links.reserve(kPages * kLinksPerPage);
  for (size_t i = 0; i < kPages; i++) {
    const std::string& source = c.internal[i].URL;
    for (size_t k = 0; k < kLinksPerPage; k++) {
      LinkRecord l;
      l.Source = source;
      l.SourceURL = source;
      const uint64_t r = rnd();
      if (k == 0) {
        l.Target = c.internal[i].Canonical;
        l.Type = "canonical";
        l.IsInternal = true;
      } else if (r % 30 == 0) {
        l.Target = strf("https://outside-%llu.test/", static_cast<unsigned long long>(r % 2000));
        l.Type = "html";
      } else {
        l.Target = pageURL((r >> 8) % (kPages + 500));  // a few targets were never crawled
        l.Type = (r % 11 == 0) ? "image" : "html";
        l.IsInternal = true;
        l.Nofollow = (r % 50 == 0);
      }
      l.TargetURL = l.Target;
      l.LinkType = l.Type;
      l.Anchor = "ссылка";
      l.Text = l.Anchor;
      l.Depth = c.internal[i].Depth + 1;
      c.links.push_back(std::move(l));
    }
  }
  for (size_t i = 0; i < kPages; i++) {
    if (i % 10 != 0) c.sitemap.push_back(c.internal[i].URL);
  }
  for (size_t i = 0; i < 1000; i++) c.sitemap.push_back(strf("https://bench.test/old/%zu", i));
  c.site.BaseURL = "https://bench.test";
  c.site.RobotsExists = true;
  c.site.SitemapExists = true;
  c.site.SitemapCount = static_cast<int64_t>(c.sitemap.size());
  c.site.PSMobilePerformance = 64;
  return c;
}

void BM_EnrichChecksAndIssueLibrary(benchmark::State& state) {
  double enrichSeconds = 0, librarySeconds = 0;
  size_t issues = 0, rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Crawl c = generate();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    EnrichedCrawl e = enrichCrawlData(std::move(c.internal), c.external, std::move(c.links), c.sitemap);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<IssueRecord> lib =
        buildIssuesLibrary(c.site, e.Internal, e.RedirectIssues, e.CanonicalIssues, e.HreflangIssues, e.SitemapIssues);
    const auto t2 = std::chrono::steady_clock::now();
    enrichSeconds += std::chrono::duration<double>(t1 - t0).count();
    librarySeconds += std::chrono::duration<double>(t2 - t1).count();
    issues = lib.size();
    rows = e.RedirectIssues.size() + e.CanonicalIssues.size() + e.HreflangIssues.size() + e.SitemapIssues.size();
    benchmark::DoNotOptimize(lib.data());
    state.PauseTiming();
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
