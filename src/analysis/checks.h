#pragma once
// Redirect, canonical, hreflang and sitemap checks of the enrichment pass, and the look-ups
// they share. Every check writes the per-page diagnostic fields and appends its table rows in
// the order it finds them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/text_map.h"
#include "analysis/url_table.h"
#include "base/text_index.h"
#include "state/types.h"

namespace re2 {
class RE2;
}

namespace zv {

struct HreflangEntry {
  std::string Lang;
  std::string URL;
};

// Follows next() from start (both trimmed) until an empty URL, a repeat (loop) or 40 URLs.
struct Chain {
  std::vector<std::string> urls;
  bool loop = false;
};
Chain chainFrom(std::string_view start, const std::function<std::string(const std::string&)>& next);

// "lang url | lang url ..." into entries; pieces with fewer than two fields are skipped.
std::vector<HreflangEntry> parseHreflangEntries(std::string_view text);

// The look-up tables of one enrichment pass over the internal pages (which it may change
// through page(), all but their URL, Status and Depth) and the external pages (statuses
// only). Every URL text is resolved once; its answers never change during the pass.
class CrawlLookup {
 public:
  using Facts = UrlFacts;

  CrawlLookup(std::vector<PageResult>& internal, const std::vector<PageResult>& external);
  CrawlLookup(const CrawlLookup&) = delete;
  CrawlLookup& operator=(const CrawlLookup&) = delete;

  // The answers for a URL text; the reference stays valid for the lookup's life. hash is
  // UrlTable::hashOf(url).
  const Facts& facts(std::string_view url) { return facts(url, UrlTable::hashOf(url)); }
  const Facts& facts(std::string_view url, uint64_t hash);
  // Comparison form of a URL (normalizeURLForCompare); valid for the lookup's life.
  std::string_view form(std::string_view url) { return facts(url).form; }
  // Internal page with this exact URL, else with the same comparison form; nullptr when none.
  PageResult* page(std::string_view url);
  // Index form of page(); -1 when none.
  int64_t pageIndex(std::string_view url) { return facts(url).page; }
  // Status under the exact URL when that key exists, else under the comparison form, else 0.
  int64_t status(std::string_view url) { return facts(url).status; }

  const UrlTable& table() const { return urls_; }
  std::vector<PageResult>& pages() { return pages_; }

 private:
  // What the rows under one comparison form give: the last internal page and the last status.
  struct FormFacts {
    int64_t lastPage = -1;
    bool hasStatus = false;
    int64_t status = 0;
  };
  void resolveFromForm(Facts& f) const;

  std::vector<PageResult>& pages_;
  UrlTable urls_;
  TextIndex forms_;  // comparison forms of the rows (views into urls_), numbered as formFacts_
  std::vector<FormFacts> formFacts_;
};

// A page found by page look-up that redirects: it has a RedirectTo or a 3xx status.
bool isRedirectedPage(const PageResult& p);
// Its content type mentions html, or it has a title, a first heading or a description.
bool looksLikeHTML(const PageResult& p);

// Each check runs for one internal page (by index into lookup.pages()).
void runRedirectChecks(CrawlLookup& lookup, size_t page, std::vector<RedirectIssue>& out);
void runCanonicalChecks(CrawlLookup& lookup, size_t page, std::vector<CanonicalIssue>& out);

class HreflangChecker {
 public:
  explicit HreflangChecker(CrawlLookup& lookup);
  ~HreflangChecker();
  void run(size_t page, std::vector<HreflangIssue>& out);

 private:
  // Entries of a page together with the comparison forms of their URLs, parsed once.
  struct Parsed {
    bool done = false;
    std::vector<HreflangEntry> entries;
    std::vector<std::string_view> forms;
  };
  const Parsed& parsed(size_t page);
  CrawlLookup& lookup_;
  std::vector<Parsed> cache_;
  std::unique_ptr<re2::RE2> language_;
};

// Occurrences of every non-empty comparison form among the sitemap URLs.
using SitemapFormCounts = TextMap<int64_t>;
SitemapFormCounts sitemapFormCounts(CrawlLookup& lookup, const std::vector<std::string>& sitemapURLs);
// The sitemap-versus-crawl checks; counts is the table above and is changed (each duplicate
// form is reported once).
void runSitemapChecks(CrawlLookup& lookup, const std::vector<std::string>& sitemapURLs,
                      SitemapFormCounts& counts, std::vector<SitemapIssue>& out);
// Crawled, indexable pages that no sitemap URL names; callers skip it for an empty form set.
void runMissingFromSitemapCheck(CrawlLookup& lookup, const SitemapFormCounts& forms,
                                std::vector<SitemapIssue>& out);

}  // namespace zv
