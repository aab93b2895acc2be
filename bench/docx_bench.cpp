// Word reports of the generated 50,000-page crawl on one thread: the full report (text, package, file) and
// the standard report. Prints the document part's size, the package's size and the peak memory
// the writing adds above the report itself.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "report/audit_template.h"
#include "report/docx_writer.h"
#include "report/full_report.h"
#include "report/template_render.h"
#include "support/bench_main.h"
#include "support/generated_crawl.h"
#include "support/process_figures.h"
#include "support/zip_archive.h"

namespace zv {
namespace {

// Times the making of a Word file from one shared report: its text, a docx package held in memory,
// then a temporary file. Both benchmarks go through runWord, where a flag chooses between the full
// report text and the audit template. Once the file is written, the package is read back with the
// timer paused to size its main document part.
constexpr int kPages = 50000;

const AuditReport& benchReport() {
  // A function-local static, so the crawl is generated once and shared by both benchmarks. runWord
  // first asks for it ahead of its loop, which keeps the generation out of the timing.
  static const AuditReport r = [] {
    test::GeneratedCrawl crawl = test::generateCrawl(kPages);
    AuditReport rep;
    rep.SiteURL = crawl.site.BaseURL.empty() ? test::generatedPageURL(0) : crawl.site.BaseURL;
    rep.SiteInfo = crawl.site;
    rep.RobotsExists = true;
    rep.SitemapURLs = std::move(crawl.sitemap);
    IssueRecord missing{};
    missing.Code = "http_4xx";
    missing.Severity = "high";
    missing.Title = "HTTP 4xx";
    // Must run before the rows are moved into the report below, since it reads their status and
    // URL.
    for (const PageResult& p : crawl.internal) {
      if (p.Status >= 400) missing.URLs.push_back(p.URL);
    }
    missing.Count = static_cast<int64_t>(missing.URLs.size());
    rep.Issues.push_back(std::move(missing));
    rep.Rows = std::move(crawl.internal);
    rep.External = std::move(crawl.external);
    rep.Links = std::move(crawl.links);
    return rep;
  }();
  return r;
}

void runWord(benchmark::State& state, bool full) {
  const AuditReport& report = benchReport();
  // The process id keeps two simultaneous runs from writing the same file; iterations within a run
  // truncate and reuse it.
  const std::string path = "/tmp/zv-docx-bench-" + std::to_string(::getpid()) + ".docx";
  size_t packageBytes = 0, documentBytes = 0;
  long peakAddedKB = 0;
  for (auto _ : state) {
    // Read while the report is already in memory, so the later subtraction leaves the report's own
    // size out.
    const long before = test::currentRSSKB();
    test::resetPeakRSS();
    const std::string text = full ? buildFullReportText(report) : renderAuditTemplate(defaultTechnicalAuditTemplate(), report);
    StringSink sink;
    if (Error e = generateDocxToWriter(sink, text)) state.SkipWithError(e.text().c_str());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sink.data;
    // Taken before the package is unpacked below, which would otherwise raise the peak.
    peakAddedKB = test::peakRSSKB() - before;
    packageBytes = sink.data.size();
    state.PauseTiming();
    const auto zip = testing_support::readZipArchive(sink.data);
    const auto* doc = zip.find("word/document.xml");
    // Stays 0 when the part isn't found, and the ratio below then gives 0 instead of dividing by
    // it.
    documentBytes = doc ? doc->data.size() : 0;
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.counters["document_MB"] = static_cast<double>(documentBytes) / 1e6;
  state.counters["package_MB"] = static_cast<double>(packageBytes) / 1e6;
  state.counters["peak_added_MB"] = static_cast<double>(peakAddedKB) / 1e3;
  // Kilobytes are scaled to bytes to match the divisor: 50,000 KB added for a document of
  // 25,000,000 bytes gives 2.
  state.counters["peak_per_document"] = documentBytes ? peakAddedKB * 1e3 / static_cast<double>(documentBytes) : 0;
}

void BM_FullWordReport(benchmark::State& state) { runWord(state, true); }
void BM_StandardWordReport(benchmark::State& state) { runWord(state, false); }

BENCHMARK(BM_FullWordReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StandardWordReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace zv

ZV_BENCHMARK_MAIN()
