#pragma once
// The crawl data of the benchmarks: page rows and link records of typical size, the same for
// every benchmark that measures a whole crawl.

#include <string>

#include "state/types.h"

namespace zv::bench_support {

inline constexpr int kBenchOutlinks = 8;
inline constexpr int kBenchExternal = 2000;
inline const std::string kBenchBase = "https://bench.example";

std::string pageURL(int i);
// The word repeated to the given number of bytes.
std::string filler(const char* word, size_t bytes);
// A page row of typical size: texts, headers, snippets, outlinks, resources and findings.
PageResult benchPage(int i, int pages);
LinkRecord benchLink(const PageResult& from, const std::string& to);

}  // namespace zv::bench_support
