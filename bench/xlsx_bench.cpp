// The spreadsheet exports on one core: the one-sheet package of 100,000 rows × 19 page columns
// (target 1.2 s) and the audit workbook of a 100,000-page crawl with 100,000 link records
// (target 3 s), with the memory they take beyond their input, and the Deflate levels on the
// largest worksheet.
//
// Memory: "peak_extra_MB" is the most the heap held during the export beyond what it held
// before (the input and, for the package writer alone, the built sheets), counted by the
// program's own allocation functions (zlib's own state of a few hundred kilobytes is not
// counted); compare it with "largest_sheet_MB" + "archive_MB".

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "base/zip_writer.h"
#include "storage/xlsx_package.h"
#include "storage/xlsx_workbook.h"
#include "support/bench_main.h"
#include "support/bench_pages.h"

using namespace zv;
using namespace zv::bench_support;

namespace {

constexpr int kPages = 100000;
constexpr int kLinks = 100000;

std::string outPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("zv-xlsx-bench-") + std::to_string(getpid()) + name))
      .string();
}

// Bytes the program holds on the heap, counted by the global allocation functions below, and
// the most it held since the last reset.
std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};

struct MemoryWatch {
  size_t before = 0;
  MemoryWatch() {
    before = gHeld.load();
    gPeak.store(before);
  }
  double extraMB() const { return static_cast<double>(gPeak.load() - before) / 1e6; }
};

const std::vector<PageResult>& pages() {
  static const std::vector<PageResult> rows = [] {
    std::vector<PageResult> out;
    out.reserve(kPages);
    for (int i = 0; i < kPages; ++i) out.push_back(benchPage(i, kPages));
    return out;
  }();
  return rows;
}

const workbookSource& crawl() {
  static const workbookSource src = [] {
    workbookSource s;
    s.Site.BaseURL = kBenchBase;
    s.Site.PSStatus = "skipped";
    s.Internal = pages();
    for (int i = 0; i < kBenchExternal; ++i) {
      PageResult p;
      p.URL = "https://partner-" + std::to_string(i) + ".example/";
      p.Status = 200;
      p.IsExternal = true;
      s.External.push_back(std::move(p));
    }
    s.Links.reserve(kLinks);
    std::vector<std::vector<std::string>> outlinks;
    for (const PageResult& p : s.Internal) outlinks.push_back(p.Outlinks.list());
    for (int i = 0; s.Links.size() < kLinks; ++i) {
      const PageResult& from = s.Internal[i % kPages];
      const std::vector<std::string>& targets = outlinks[i % kPages];
      s.Links.push_back(benchLink(from, targets[(i / kPages) % targets.size()]));
    }
    for (int i = 0; i < kPages; i += 40) {
      RedirectIssue r;
      r.URL = pageURL(i);
      r.FinalURL = pageURL((i + 1) % kPages);
      r.Issue = "redirect";
      r.Chain = {r.URL, r.FinalURL};
      r.Status = 301;
      r.FinalStatus = 200;
      s.RedirectIssues.push_back(std::move(r));
    }
    return s;
  }();
  return src;
}

const std::vector<std::vector<std::string>>& pageTable() {
  static const std::vector<std::vector<std::string>> rows = [] {
    std::vector<std::vector<std::string>> out;
    out.reserve(kPages);
    for (const PageResult& p : pages()) out.push_back(pageRow(p));
    return out;
  }();
  return rows;
}

const std::vector<std::string> kPageHeaders = {
    "URL",     "Status",     "Redirect To", "Title",        "Title Len",  "Description", "Desc Len",
    "H1",      "H2 Count",   "H3 Count",    "Indexed",      "Depth",      "Inlinks",     "Outlinks",
    "Load ms", "Size bytes", "Canonical",   "Content Type", "In Sitemap"};

size_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<size_t>(n);
}

void BM_SimpleXLSX_100kRows19Columns(benchmark::State& state) {
  const auto& rows = pageTable();
  const std::string path = outPath("-simple.xlsx");
  const size_t sheetBytes = sheetXML(kPageHeaders, rows).size();
  double extra = 0;
  for (auto _ : state) {
    MemoryWatch watch;
    if (Error e = exportSimpleXLSX(path, kPageHeaders, rows)) state.SkipWithError(e.text().c_str());
    extra = watch.extraMB();
  }
  state.counters["largest_sheet_MB"] = static_cast<double>(sheetBytes) / 1e6;
  state.counters["archive_MB"] = static_cast<double>(fileSize(path)) / 1e6;
  state.counters["peak_extra_MB"] = extra;
  std::filesystem::remove(path);
}
BENCHMARK(BM_SimpleXLSX_100kRows19Columns)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditWorkbook_100kPages(benchmark::State& state) {
  const workbookSource& src = crawl();
  const std::string path = outPath("-full.xlsx");
  double extra = 0;
  for (auto _ : state) {
    MemoryWatch watch;
    if (Error e = exportAuditXLSX(path, src)) state.SkipWithError(e.text().c_str());
    extra = watch.extraMB();
  }
  state.counters["archive_MB"] = static_cast<double>(fileSize(path)) / 1e6;
  state.counters["peak_extra_MB"] = extra;
  std::filesystem::remove(path);
}
BENCHMARK(BM_AuditWorkbook_100kPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two halves of the workbook: building the sheets' texts, then the package from them.
void BM_AuditWorkbook_BuildSheets(benchmark::State& state) {
  const workbookSource& src = crawl();
  size_t cells = 0;
  for (auto _ : state) {
    auto sheets = buildAuditWorkbookSheets(src);
    cells = 0;
    for (const auto& s : sheets) cells += s.Rows.size() * s.Headers.size();
    benchmark::DoNotOptimize(sheets);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_AuditWorkbook_BuildSheets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditWorkbook_WritePackage(benchmark::State& state) {
  const auto sheets = buildAuditWorkbookSheets(crawl());
  size_t largest = 0;
  for (const auto& s : sheets) largest = std::max(largest, sheetXML(s.Headers, s.Rows).size());
  const std::string path = outPath("-package.xlsx");
  double extra = 0;
  for (auto _ : state) {
    MemoryWatch watch;
    if (Error e = writeWorkbookXLSX(path, sheets)) state.SkipWithError(e.text().c_str());
    extra = watch.extraMB();
  }
  state.counters["largest_sheet_MB"] = static_cast<double>(largest) / 1e6;
  state.counters["archive_MB"] = static_cast<double>(fileSize(path)) / 1e6;
  state.counters["peak_extra_MB"] = extra;
  std::filesystem::remove(path);
}
BENCHMARK(BM_AuditWorkbook_WritePackage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Deflate level on the workbook's largest worksheet (the "Internal" page list).
void BM_DeflateLevel_InternalSheet(benchmark::State& state) {
  static const std::string sheet = sheetXML(kPageHeaders, pageTable());
  size_t archive = 0;
  for (auto _ : state) {
    ZipWriter zip(static_cast<int>(state.range(0)));
    if (Error e = zip.add("xl/worksheets/sheet2.xml", sheet)) state.SkipWithError(e.text().c_str());
    archive = zip.finish().value.size();
  }
  state.counters["sheet_MB"] = static_cast<double>(sheet.size()) / 1e6;
  state.counters["archive_MB"] = static_cast<double>(archive) / 1e6;
}
BENCHMARK(BM_DeflateLevel_InternalSheet)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const size_t held = gHeld.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gHeld.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

ZV_BENCHMARK_MAIN();
