// Throughput of the crawl-time URL rules over a mix of links as found on real pages.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "state/url_rules.h"
#include "support/bench_main.h"

namespace {

// Times three URL functions over one fixed list of links, and link resolution over generated long
// inputs. The list is built once and shared by reference; the two normalizing benchmarks first
// turn it into absolute URLs against a fixed base, while the resolving one takes the raw strings.
// Parsing, options and input building sit before the timed loops, so the reported rates cover only
// the function named in each loop. The long inputs come in three shapes, each registered
// separately with growing sizes.
const std::vector<std::string>& linkMix() {
  static const std::vector<std::string> links = {
      "/",
      "/catalog/",
      "/catalog/shoes/running?color=red&size=42",
      "/catalog/shoes/running?size=42&color=red&utm_source=newsletter&utm_medium=email",
      "about-us",
      "../contacts/",
      "./delivery.html",
      "#main",
      "#",
      "mailto:sales@example-shop.ru",
      "tel:+7-495-000-00-00",
      "javascript:void(0)",
      "https://www.example-shop.ru/blog/2024/05/how-to-choose-running-shoes/",
      "https://example-shop.ru/blog/?page=2",
      "http://www.example-shop.ru/old-page.php?id=17",
      "//cdn.example-cdn.net/static/app.9f3c2.js",
      "/static/css/main.4a1b.css",
      "/upload/iblock/3f2/product-photo-big.jpg",
      "/upload/docs/price-list.pdf",
      "https://vk.com/example_shop",
      "https://t.me/example_shop",
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
      "/search?q=%D0%BA%D1%80%D0%BE%D1%81%D1%81%D0%BE%D0%B2%D0%BA%D0%B8+nike",
      "/catalog/shoes/running/nike-air-zoom-pegasus-40/#reviews",
      "  /catalog/sale/  ",
      "/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3/%D0%BE%D0%B1%D1%83%D0%B2%D1%8C/",
      "page-2.html?sort=price_asc&filter[brand]=nike",
      "https://news.example-shop.ru/2024/",
      "/account/login?back_url=%2Fcart%2F",
      "https://www.google.com/maps/place/55.7558,37.6173",
  };
  return links;
}

zv::CrawlOptions benchOptions() {
  zv::CrawlOptions o;
  o.IgnoreFragments = true;
  o.CrawlImages = true;
  o.CrawlCSS = true;
  o.CrawlJS = true;
  // One link of the mix carries utm_source and utm_medium, so removal has real work there;
  // utm_campaign occurs in none.
  o.RemoveURLParams = {"utm_source", "utm_medium", "utm_campaign"};
  return o;
}

void BM_NormalizeCrawlURL(benchmark::State& state) {
  const zv::CrawlOptions opts = benchOptions();
  zv::url::URL base = *zv::url::parse("https://www.example-shop.ru/catalog/shoes/index.html");
  std::vector<std::string> absolute;
  for (const auto& l : linkMix()) {
    zv::url::URL ref;
    // Links that fail to parse are left out, so the item count below rests on absolute.size() and
    // not on the length of the mix.
    if (zv::url::parseInto(zv::utf8::trim(l), ref)) absolute.push_back(base.resolveReference(ref).str());
  }
  size_t n = 0;
  for (auto _ : state) {
    for (const auto& u : absolute) benchmark::DoNotOptimize(zv::normalizeCrawlURL(u, opts));
    n += absolute.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_NormalizeCrawlURL);

// Unlike the normalizing benchmarks, this passes links untrimmed and unparsed, so the padded "
// /catalog/sale/  " arrives with its spaces and the cost of parsing is included.
void BM_ResolveLinkWithOptions(benchmark::State& state) {
  const zv::CrawlOptions opts = benchOptions();
  zv::url::URL base = *zv::url::parse("https://www.example-shop.ru/catalog/shoes/index.html");
  const std::string scope = "https://example-shop.ru/";
  const auto& links = linkMix();
  size_t n = 0;
  for (auto _ : state) {
    for (const auto& l : links) {
      benchmark::DoNotOptimize(zv::resolveLinkWithOptions(base, l, scope, opts));
    }
    n += links.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_ResolveLinkWithOptions);

// Prepares the same absolute URLs as BM_NormalizeCrawlURL, so the two rates can be compared URL
// for URL.
void BM_NormalizeURLForCompare(benchmark::State& state) {
  zv::url::URL base = *zv::url::parse("https://www.example-shop.ru/catalog/shoes/index.html");
  std::vector<std::string> absolute;
  for (const auto& l : linkMix()) {
    zv::url::URL ref;
    if (zv::url::parseInto(zv::utf8::trim(l), ref)) absolute.push_back(base.resolveReference(ref).str());
  }
  size_t n = 0;
  for (auto _ : state) {
    for (const auto& u : absolute) benchmark::DoNotOptimize(zv::normalizeURLForCompare(u));
    n += absolute.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_NormalizeURLForCompare);

// Hostile input scales linearly: deep dot segments, long runs of escapes, long queries.
std::string hostileInput(int64_t n, int kind) {
  // Length grows linearly with n in each shape: 7n+3, 10n+3 and 6n+3 bytes, so n=256 gives 1795,
  // 2563 and 1539.
  std::string s;
  switch (kind) {
    case 0:
      for (int64_t i = 0; i < n; ++i) s += "seg/../";
      s += "end";
      break;
    case 1:
      s = "/p";
      for (int64_t i = 0; i < n; ++i) s += "%D0%BF";
      s += "?";
      for (int64_t i = 0; i < n; ++i) s += "k=v&";
      break;
    default:
      s = "/" + std::string(static_cast<size_t>(n) * 6, '/') + "..";
      break;
  }
  return s;
}

void BM_HostileLinks(benchmark::State& state) {
  const zv::CrawlOptions opts = benchOptions();
  zv::url::URL base = *zv::url::parse("https://www.example-shop.ru/catalog/shoes/index.html");
  const std::string ref = hostileInput(state.range(0), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv::resolveLinkWithOptions(base, ref, "https://example-shop.ru/", opts));
  }
  // The fit uses the repeat count, not the byte length; that works because length is linear in n.
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ref.size()));
}
// The first argument is n (256, 1024, 4096, 16384), the second the shape. One registration per
// shape gives each its own fit; together, inputs of different length and cost would share the same
// n.
BENCHMARK(BM_HostileLinks)
    ->ArgsProduct({benchmark::CreateRange(1 << 8, 1 << 14, 4), {0}})
    ->Complexity(benchmark::oN);
BENCHMARK(BM_HostileLinks)
    ->ArgsProduct({benchmark::CreateRange(1 << 8, 1 << 14, 4), {1}})
    ->Complexity(benchmark::oN);
BENCHMARK(BM_HostileLinks)
    ->ArgsProduct({benchmark::CreateRange(1 << 8, 1 << 14, 4), {2}})
    ->Complexity(benchmark::oN);

}  // namespace

ZV_BENCHMARK_MAIN()
