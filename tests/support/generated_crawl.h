#pragma once
// A large generated crawl for benchmarks: page rows with Russian titles (some repeated),
// statuses, security headers, hreflang groups, canonicals to other pages, text snippets and
// crawl paths packed as the crawler packs them; outside rows; 30 link records a page (or as many
// as asked for); the sitemap list.

#include <cstddef>
#include <string>
#include <vector>

#include "state/types.h"
#include "storage/crawl_file.h"

namespace zv::test {

struct GeneratedCrawl {
  std::vector<PageResult> internal, external;
  std::vector<LinkRecord> links;
  std::vector<std::string> sitemap;
  SiteInfo site;
};

inline constexpr size_t kGeneratedLinksPerPage = 30;

std::string generatedPageURL(size_t i);
GeneratedCrawl generateCrawl(size_t pages, size_t linksPerPage = kGeneratedLinksPerPage);
// Replaces the application state's crawl with `c`, stored as a crawl stores it: the inlinks of
// its links, the page rows (those of status 400 and above as error rows too), the outside rows
// and the link records. The rows and records are moved out of `c`.
void storeInAppState(GeneratedCrawl& c);
// `c` as a crawl file of https://bench.test (version 5.1.2): its rows, outside rows, link
// records, sitemap list and site information moved in.
CrawlFile crawlFileOf(GeneratedCrawl c);

}  // namespace zv::test
