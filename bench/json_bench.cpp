// Writing and reading page rows as JSON: 10,000 realistic rows (8,000-byte snippets, response
// headers, 50 outlinks each), as a crawl file holds them. Reports MB/s (10^6 bytes of JSON text
// per second) for each direction on one core.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "state/types_json.h"
#include "support/bench_main.h"

using namespace zv;

namespace {

// Builds one fixed list of synthetic page rows and times turning it into JSON and back. The list
// is made on first use and shared read-only by the benchmarks, so they all work on the same data.
// Writing is measured as one string and as a stream of pieces, reading directly into records and
// by way of a JSON document. Input text is prepared before the timed loop, and after the loop the
// byte count of a single pass goes to setRate, which turns it into throughput.
constexpr int kRows = 10000;

// The piece must not be empty, or the loop would never reach the requested size.
std::string repeatTo(std::string_view piece, size_t bytes) {
  std::string out;
  // The loop stops at or past the target by less than one piece, so this reservation covers the
  // overshoot without a reallocation.
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out.append(piece);
  // Cutting at a byte count can split a multi-byte Cyrillic character, so the result still passes
  // through utf8::cutBytes before it is returned.
  out.resize(bytes);
  return std::string(utf8::cutBytes(out, bytes));
}

// Values depend only on i, so every run measures the same rows. Row 20, for example, is in
// section-20 with status 404, depth 2 and load time 140. The number in the URL keeps addresses
// distinct, while quotes and line breaks in the long texts make the JSON writer do escaping work.
PageResult makeRow(int i) {
  PageResult p;
  std::string base = "https://example-shop.ru/catalog/section-" + std::to_string(i % 97) + "/";
  p.URL = base + "item-" + std::to_string(i) + "?color=red&size=42";
  p.Status = i % 20 == 0 ? 404 : 200;
  p.Depth = i % 6;
  p.ParentURL = base;
  p.DiscoveredFrom = base;
  p.CrawlPath = {"https://example-shop.ru/", base, p.URL};
  p.LinkScore = 12.3456789 + i % 13;
  p.Title = "Купить товар №" + std::to_string(i) + " — интернет-магазин <Example> & Co";
  p.Desc = "Описание товара: доставка по всей России, гарантия 2 года, скидки до 30% & бонусы.";
  p.H1 = "Товар " + std::to_string(i);
  p.H2Count = 4;
  p.H3Count = 9;
  p.ContentType = "text/html; charset=utf-8";
  p.Indexed = "yes";
  p.Links = 50;
  p.InSitemap = i % 2 == 0;
  p.LoadTime = 120 + i % 400;
  p.Size = 84211 + i;
  p.Canonical = p.URL;
  p.OGTitle = p.Title;
  p.OGDesc = p.Desc;
  p.OGImage = "https://example-shop.ru/img/item-" + std::to_string(i) + ".jpg";
  p.OGType = "product";
  p.Lang = "ru";
  p.Charset = "UTF-8";
  p.Viewport = "width=device-width, initial-scale=1";
  p.HasSchema = true;
  p.SchemaTypes = "Product, BreadcrumbList";
  p.HasFavicon = true;
  p.ImgCount = 24;
  p.ImgNoAlt = 3;
  p.WordCount = 1180;
  p.IsHTTPS = true;
  p.Inlinks = 17;
  for (int k = 0; k < 50; ++k) {
    // The modulo wraps item numbers back into the row range: for i = 9990 and k = 1, 10021 becomes
    // item-21. The step of 31 spreads the 50 links over different items.
    p.Outlinks.push_back("https://example-shop.ru/catalog/section-" + std::to_string(k) +
                         "/item-" + std::to_string((i + k * 31) % kRows));
  }
  p.ExternalOut = {"https://vk.com/exampleshop", "https://t.me/exampleshop"};
  for (int k = 0; k < 12; ++k) {
    p.Resources.push_back("https://cdn.example-shop.ru/static/bundle-" + std::to_string(k) + ".js");
  }
  p.HeaderText =
      "Cache-Control: no-cache\nContent-Type: text/html; charset=utf-8\nDate: Tue, 14 Mar 2026 "
      "09:05:07 GMT\nServer: nginx/1.24.0\nStrict-Transport-Security: max-age=31536000\n"
      "Vary: Accept-Encoding\nX-Content-Type-Options: nosniff\nX-Frame-Options: SAMEORIGIN\n"
      "Content-Security-Policy: default-src 'self'; img-src * data:; frame-ancestors 'self'";
  p.SourceHTML = repeatTo(
      "<div class=\"product-card\"><a href=\"/catalog/item-1\" title=\"Товар\">Смартфон "
      "Example X &amp; чехол</a><span class=\"price\">19 990 ₽</span></div> ",
      8000);
  p.TextSnippet = repeatTo(
      "Смартфон Example X с экраном 6,5 дюйма и камерой 50 Мп. Доставка по Москве — завтра. "
      "Free shipping over 5000 RUB. ",
      8000);
  p.HTTPRefresh = "";
  p.HSTS = "max-age=31536000";
  p.XFrame = "SAMEORIGIN";
  p.XContent = "nosniff";
  p.CSP = "default-src 'self'; img-src * data:; frame-ancestors 'self'";
  p.ContentHash = "3fa81c0b9d2e4475";
  p.TextHash = "9d2e44753fa81c0b";
  p.Readability = 61.5;
  p.URLIssues = {"has_parameters"};
  return p;
}

// Callers fetch the rows before their timed loop, which keeps the cost of building them out of the
// first measurement.
const std::vector<PageResult>& rows() {
  static const std::vector<PageResult> r = [] {
    std::vector<PageResult> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) out.push_back(makeRow(i));
    return out;
  }();
  return r;
}

// Takes the size of one pass, not a running total, and belongs after the loop, when the iteration
// count is final.
void setRate(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  // This counter kind multiplies by the iterations itself, so it gets the bytes of one pass,
  // unlike SetBytesProcessed above, which expects the total.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes),
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The whole list into one string, as an API answer or toJSON builds it.
void BM_WritePageRows(benchmark::State& state, bool indent) {
  const auto& r = rows();
  size_t bytes = 0;
  for (auto _ : state) {
    // The string lives inside the iteration, so allocating and freeing it is part of the measured
    // time.
    std::string text = json::toJSON(r, indent);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  setRate(state, bytes);
}

// Streamed in 1 MiB pieces, as a crawl file is written to disk.
void BM_StreamPageRows(benchmark::State& state, bool indent) {
  const auto& r = rows();
  size_t bytes = 0;
  for (auto _ : state) {
    // The callback adds to this sum, so without the reset it would grow over the iterations and
    // inflate the rate.
    bytes = 0;
    json::Writer w([&](std::string_view piece) { bytes += piece.size(); }, indent);
    json::write(w, r);
    // Must come before bytes is used, so that text still held by the writer is counted too.
    w.flush();
  }
  setRate(state, bytes);
}

// Straight from the text into the records (readJSON).
void BM_ReadPageRows(benchmark::State& state, bool indent) {
  const std::string text = json::toJSON(rows(), indent);
  for (auto _ : state) {
    std::vector<PageResult> back;
    Error err = json::readJSON(text, back);
    // A wrong row count marks the run as failed, so a reader that drops rows cannot pass as a fast
    // one.
    if (err || back.size() != rows().size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.data());
  }
  setRate(state, text.size());
}

// Through a document first (parseJSON + fromJSON), for comparison.
void BM_ReadPageRowsViaDocument(benchmark::State& state) {
  // Indented text, to be compared with the indented case of BM_ReadPageRows.
  const std::string text = json::toJSON(rows(), true);
  for (auto _ : state) {
    // Created anew in each iteration, so building and destroying the document counts towards this
    // route.
    nlohmann::json doc;
    Error err = json::parseJSON(text, doc);
    std::vector<PageResult> back;
    json::fromJSON(doc, back);
    if (err || back.size() != rows().size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.data());
  }
  setRate(state, text.size());
}

// The word after the function becomes the suffix of the benchmark's name, and the last argument is
// passed on as indent.
BENCHMARK_CAPTURE(BM_WritePageRows, compact, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePageRows, indented, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamPageRows, indented, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPageRows, compact, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPageRows, indented, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPageRowsViaDocument)->Unit(benchmark::kMillisecond);

}  // namespace

ZV_BENCHMARK_MAIN()
