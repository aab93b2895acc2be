// Throughput of page extraction over a corpus of realistic pages, as the page fetch runs it
// once the body is read: decoding, the source snippet, parsing, the walk and the completion
// of the row (snippets, hashes, readability), per core. Also the decoding of a
// 100 KB windows-1251 page and the parser on its own, for comparison.

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_main.h"
#include "crawler/charset.h"
#include "crawler/html_extract.h"
#include "crawler/html_parser.h"
#include "state/text_utils.h"

namespace {

// Measures page extraction over the .html files of a fixture folder, which corpus reads into
// memory before the timed loops. BM_ExtractCorpus runs the whole chain for each page, while
// BM_WalkOnly and BM_ParseOnly time parts of it on the same pages, so their figures can be set
// against each other. The last benchmark decodes a single file. Each one reports its input bytes,
// which gives a throughput.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Loaded on the first call and kept. The list is empty when the folder can't be opened or holds no
// .html file.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    std::string dir = std::string(ZV_SOURCE_DIR) + "/tests/fixtures/html/corpus";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The length must exceed five, so a file named just ".html" is left out while "a.html",
        // with six characters, is taken.
        if (n.size() > 5 && n.substr(n.size() - 5) == ".html") names.push_back(n);
      }
      closedir(d);
    }
    // readdir promises no order; sorting makes each run process the pages in the same sequence.
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back(readFile(dir + "/" + n));
    return out;
  }();
  return pages;
}

// Shared by the two benchmarks that walk trees, so both do the walk under the same settings.
zv::CrawlOptions options() {
  zv::CrawlOptions o;
  o.StoreImages = o.StoreCSS = o.StoreJS = true;
  o.CrawlImages = o.CrawlCSS = o.CrawlJS = true;
  o.IgnoreFragments = true;
  return o;
}

void BM_ExtractCorpus(benchmark::State& state) {
  const auto& pages = corpus();
  if (pages.empty()) {
    state.SkipWithError("no corpus pages");
    return;
  }
  auto opts = options();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& html : pages) {
      // Declared ahead of text and in the same scope: text is a view that owns no bytes, so a
      // buffer it may point into has to live until completePageRow is done.
      std::string converted;
      std::string_view text = zv::decodeHTMLBodyView(html, "text/html; charset=utf-8", converted);
      zv::PageResult row;
      row.URL = "https://example.ru/section/page/";
      row.IsHTTPS = true;
      row.SourceHTML = zv::clipText(text, 8000);
      // One parser serves the whole thread, so each tree is walked and its row completed before
      // the next page is parsed.
      myhtml_tree_t* tree = zv::HTMLParser::forThread().parse(text);
      zv::PageWalk walk;
      zv::PageExtras extras;
      zv::walkPageTree(tree, "https://example.ru/", opts, row, walk);
      zv::completePageRow(row, walk, text, false, opts, extras);
      benchmark::DoNotOptimize(row.Links);
      // Counts the file's bytes before decoding, so the throughput refers to the input and not to
      // the converted text.
      bytes += static_cast<int64_t>(html.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
// CPU time is taken for the whole process, so work on any other thread would count too.
BENCHMARK(BM_ExtractCorpus)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The walk and the completion of the row alone, over trees parsed beforehand.
void BM_WalkOnly(benchmark::State& state) {
  const auto& pages = corpus();
  // The trees are raw pointers obtained from their parsers, so every page gets a parser of its
  // own, kept alive until the loop ends.
  std::vector<std::unique_ptr<zv::HTMLParser>> parsers;
  std::vector<myhtml_tree_t*> trees;
  for (const auto& html : pages) {
    parsers.push_back(std::make_unique<zv::HTMLParser>());
    trees.push_back(parsers.back()->parse(html));
  }
  auto opts = options();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < pages.size(); ++i) {
      // Row, walk and extras start empty for each page, so nothing piles up although the same
      // trees are walked again in each iteration.
      zv::PageResult row;
      row.URL = "https://example.ru/section/page/";
      row.IsHTTPS = true;
      zv::PageWalk walk;
      zv::PageExtras extras;
      zv::walkPageTree(trees[i], "https://example.ru/", opts, row, walk);
      zv::completePageRow(row, walk, pages[i], false, opts, extras);
      benchmark::DoNotOptimize(row.Links);
      bytes += static_cast<int64_t>(pages[i].size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The pages go to the parser as read, without decoding, through the same per-thread parser as in
// BM_ExtractCorpus.
void BM_ParseOnly(benchmark::State& state) {
  const auto& pages = corpus();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& html : pages) {
      benchmark::DoNotOptimize(zv::HTMLParser::forThread().parse(html));
      bytes += static_cast<int64_t>(html.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DecodeWindows1251_100KB(benchmark::State& state) {
  std::string page = readFile(std::string(ZV_SOURCE_DIR) + "/tests/fixtures/html/charset/cp1251_100k.html");
  // Unlike in the corpus run, the content type names no charset, so it gives the decoder none to
  // go by.
  for (auto _ : state) benchmark::DoNotOptimize(zv::decodeHTMLBody(page, "text/html"));
  // One decode per iteration, so the total is a product: 10 iterations over 100,000 bytes make
  // 1,000,000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_DecodeWindows1251_100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

ZV_BENCHMARK_MAIN()
