// Report text of large audits: the full report and the built-in template over 5,000 and
// 50,000 pages, from a plain report and from the state's stored report with shared rows. The
// text should grow linearly with the pages; the counters give its size per run.

#include <benchmark/benchmark.h>

#include <string>

#include "base/strfmt.h"
#include "report/audit_template.h"
#include "report/full_report.h"
#include "report/template_render.h"
#include "state/state.h"
#include "support/bench_main.h"

namespace zv {
namespace {

// Times the rendering of audit reports to text at two sizes. largeReport makes a repeatable report
// whose page rows mix statuses, missing fields and repeated titles, and runReports renders it over
// and over, either as the full report or through the built-in template. The report is built before
// the timed loop, so only text generation is measured. The benchmarks differ in the report type
// they pass and in the renderer they choose.
AuditReport largeReport(int pages) {
  AuditReport r;
  r.SiteURL = "https://big.example.ru/";
  r.SiteInfo.AnalysisDate = "15.12.2026";
  r.RobotsExists = true;
  for (int i = 0; i < pages; ++i) {
    PageResult p;
    p.URL = strf("https://big.example.ru/catalog/item-%06d", i);
    // The 404 test comes first, so a page divisible by both 50 and 70, such as 350, is a 404 and
    // not a redirect.
    p.Status = i % 50 == 0 ? 404 : (i % 70 == 0 ? 301 : 200);
    // Titles repeat after 3,000 pages: page 3000 has the title of page 0, so with 5,000 pages
    // 2,000 titles occur twice.
    p.Title = strf("Товар %d — купить в магазине", i % 3000);
    p.Desc = i % 9 == 0 ? "" : strf("Описание товара %d", i % 4000);
    p.IsHTTPS = true;
    p.HSTS = i % 4 == 0 ? "" : "max-age=1";
    p.CSP = "frame-ancestors 'none'";
    p.XContent = "nosniff";
    p.Referrer = "no-referrer";
    p.ImgNoAlt = i % 11 == 0 ? 2 : 0;
    p.LoadTime = 100 + i % 300;
    r.Rows.push_back(std::move(p));
  }
  for (int i = 0; i < pages / 10; ++i) {
    PageResult e;
    e.URL = strf("https://other-%d.example.org/", i);
    e.Status = 200;
    r.External.push_back(std::move(e));
  }
  IssueRecord big;
  big.Code = "http_4xx";
  big.Severity = "high";
  big.Title = "HTTP 4xx";
  // Matches the URLs gathered below as long as pages is a multiple of 50: 5,000 pages give 100 for
  // both.
  big.Count = pages / 50;
  for (const PageResult& p : r.Rows) {
    if (p.Status == 404) big.URLs.push_back(p.URL);
  }
  r.Issues.push_back(big);
  return r;
}

// Both renderers are compiled for each Report type, so each must accept it even where full never
// selects it.
template <class Report>
void runReports(benchmark::State& state, const Report& report, bool full) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = full ? buildFullReportText(report) : renderAuditTemplate(defaultTechnicalAuditTemplate(), report);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  // Reads the benchmark's first argument, so callers have to be registered with Arg.
  state.counters["pages"] = static_cast<double>(state.range(0));
}

void BM_FullReportText(benchmark::State& state) {
  const AuditReport report = largeReport(static_cast<int>(state.range(0)));
  runReports(state, report, true);
}
void BM_FullReportTextSharedRows(benchmark::State& state) {
  // The conversion to the stored form happens here, outside the timed loop.
  const StoredAuditReport report(largeReport(static_cast<int>(state.range(0))));
  runReports(state, report, true);
}
void BM_BuiltInTemplateText(benchmark::State& state) {
  const AuditReport report = largeReport(static_cast<int>(state.range(0)));
  runReports(state, report, false);
}

// The sizes are ten times apart, so linear growth shows as about ten times the time and text_MB.
BENCHMARK(BM_FullReportText)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullReportTextSharedRows)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuiltInTemplateText)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zv

ZV_BENCHMARK_MAIN()
