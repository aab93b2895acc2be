// Writes a generated crawl as a saved crawl file, for the window's table benchmark
// (bench/table_scroll_bench.mjs), which opens it in the harness as the current crawl.
//
//   table_scroll_crawl <file.kscrawl.json> [pages, default 100000]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "storage/crawl_file.h"
#include "support/generated_crawl.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: table_scroll_crawl <file.kscrawl.json> [pages]\n");
    return 2;
  }
  const long pages = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100000;
  if (pages <= 0) {
    std::fprintf(stderr, "table_scroll_crawl: the page count must be a positive number\n");
    return 2;
  }
  zv::test::GeneratedCrawl c = zv::test::generateCrawl(static_cast<size_t>(pages));
  zv::CrawlFile file;
  file.Version = "5.1.2";
  file.CreatedAt = "2026-03-14T06:00:00Z";
  file.BaseURL = c.site.BaseURL;
  file.SiteInfo = c.site;
  file.Internal = std::move(c.internal);
  file.External = std::move(c.external);
  file.Links = std::move(c.links);
  file.SitemapURLs = std::move(c.sitemap);
  const std::string text = zv::encodeCrawlFile(file);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "table_scroll_crawl: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %ld pages, %zu bytes\n", argv[1], pages, text.size());
  return 0;
}
