#pragma once
// A large generated crawl for benchmarks: page rows with Russian titles (some repeated),
// statuses, security headers, hreflang groups, canonicals to other pages, text snippets and
// crawl paths packed as the crawler packs them; outside rows; 30 link records a page (or as many
// as asked for); the sitemap list.

#include <cstddef>
#include <string>
#include <vector>

#include "state/types.h"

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

}  // namespace zv::test
