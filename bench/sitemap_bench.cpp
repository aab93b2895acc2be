// Sitemap discovery over a loopback site: robots.txt names one index of 20 sitemaps holding
// 100,000 page URLs in all, every other sitemap gzip-compressed. Reports URLs per second for the
// whole discovery (fetch, decompression, XML parsing, URL resolution and de-duplication) and for
// parsing and resolving alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/bench_main.h"
#include "crawler/http_client.h"
#include "crawler/sitemap_document.h"
#include "crawler/sitemaps.h"
#include "support/sitemap_fixtures.h"

namespace {

// Measures sitemap discovery against a local test site, and parsing with address resolution by
// itself. The site is built once and shared: its robots.txt leads to an index, which leads to the
// child sitemaps, so discovery has to follow the whole chain. The discovery benchmark checks the
// number of URLs it got against these two constants, 20 x 5,000 = 100,000, so changing either one
// changes the expected total as well.
constexpr int kSitemaps = 20;
constexpr int kURLsPerSitemap = 5000;

// Section and item number together make every address distinct, so de-duplication should not lower
// the total. The ampersand is written as an XML entity because a bare one is not allowed in XML
// text.
std::vector<std::string> pageLocs(const zv::test::SitemapSite& site, int sitemap) {
  std::vector<std::string> locs;
  locs.reserve(kURLsPerSitemap);
  for (int i = 0; i < kURLsPerSitemap; i++) {
    locs.push_back(site.url("/catalog/section-" + std::to_string(sitemap) + "/item-" +
                            std::to_string(i) + "?ref=sitemap&amp;v=" + std::to_string(i % 7)));
  }
  return locs;
}

// The site is allocated once and never deleted, so it stays available to both benchmarks until the
// process ends.
zv::test::SitemapSite& fixtureSite() {
  static zv::test::SitemapSite* site = [] {
    auto* s = new zv::test::SitemapSite();
    std::vector<std::string> children;
    for (int m = 0; m < kSitemaps; m++) {
      // Odd numbers are the compressed ones: part-0.xml is plain, part-1.xml.gz is gzip data with
      // a matching content type.
      std::string path = "/sitemaps/part-" + std::to_string(m) + (m % 2 ? ".xml.gz" : ".xml");
      std::string xml = zv::test::urlSetXML(pageLocs(*s, m));
      s->set(path, m % 2 ? zv::test::FixtureDoc{200, zv::test::gzipBytes(xml),
                                                 {{"Content-Type", "application/x-gzip"}}}
                         : zv::test::FixtureDoc{200, xml, {}});
      children.push_back(s->url(path));
    }
    s->set("/sitemap_index.xml", zv::test::sitemapIndexXML(children));
    s->set("/robots.txt", "User-agent: *\nDisallow:\nSitemap: " + s->url("/sitemap_index.xml") + "\n");
    return s;
  }();
  return *site;
}

void BM_SitemapDiscovery(benchmark::State& state) {
  zv::test::SitemapSite& site = fixtureSite();
  // Client and options are set up once, so their creation is not part of the measured time.
  zv::HTTPClient client = zv::buildFollowClient(3);
  const zv::SitemapDiscoveryOptions opts = zv::defaultSitemapDiscoveryOptions();
  size_t urls = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    zv::SitemapDiscoveryResult r = zv::discoverSitemapsWithOptions(site.base(), client, opts);
    urls = r.URLs.size();
    bytes = r.Metadata.BytesRead;
    benchmark::DoNotOptimize(r);
  }
  // Looks at the last iteration's count. A partial discovery would do less work and report a
  // misleading speed.
  if (urls != static_cast<size_t>(kSitemaps * kURLsPerSitemap)) {
    state.SkipWithError("discovery did not return every URL");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(urls));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  // kIsRate only divides by the elapsed time, so the value must already be the total over all
  // iterations.
  state.counters["urls_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(urls), benchmark::Counter::kIsRate);
}
// Wall-clock time includes waiting for the loopback fetches, which the CPU time of this thread
// would leave out.
BENCHMARK(BM_SitemapDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_SitemapParseAndResolve(benchmark::State& state) {
  zv::test::SitemapSite& site = fixtureSite();
  // One sitemap of 5,000 addresses, kept in memory, so the loop fetches and decompresses nothing.
  const std::string xml = zv::test::urlSetXML(pageLocs(site, 0));
  const std::string parent = site.url("/sitemaps/part-0.xml");
  size_t n = 0;
  for (auto _ : state) {
    zv::Result<zv::SitemapDocument> doc = zv::parseSitemapDocument(xml);
    // Restarted in each iteration so that n ends as the count of one pass, which the rate below
    // multiplies by the iterations.
    n = 0;
    for (const std::string& loc : doc.value.locs) {
      zv::Result<std::string> u = zv::resolveSitemapURL(loc, parent);
      benchmark::DoNotOptimize(u);
      n++;
    }
  }
  state.counters["urls_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SitemapParseAndResolve)->Unit(benchmark::kMillisecond);

}  // namespace

ZV_BENCHMARK_MAIN()
