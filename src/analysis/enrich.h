#pragma once
// The post-crawl enrichment pass over a crawl's pages and link records: derived link fields,
// link scores, sitemap membership and the redirect, canonical, hreflang and sitemap checks.

#include <string>
#include <vector>

#include "state/types.h"

namespace zv {

struct EnrichedCrawl {
  std::vector<PageResult> Internal;
  std::vector<LinkRecord> Links;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
};

// Works on the lists it is given (pass copies or moved lists) and returns them enriched with
// the four diagnostic tables. Never fails; running it again on its output gives the same result.
EnrichedCrawl enrichCrawlData(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                              std::vector<LinkRecord> links, const std::vector<std::string>& sitemapURLs);

}  // namespace zv
