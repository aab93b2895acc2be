// Sitemap URLs against the crawl: repeats, listed pages that fail, redirect, are non-indexable
// or canonicalise elsewhere, listed URLs never crawled, and crawled pages never listed.

#include "analysis/checks.h"
#include "base/utf8.h"

namespace zv {

// Counts listed URLs by comparison form, so two spellings with the same form count as 2. URLs with
// an empty form are left out.
SitemapFormCounts sitemapFormCounts(CrawlLookup& lookup, const std::vector<std::string>& sitemapURLs) {
  SitemapFormCounts counts;
  counts.reserve(sitemapURLs.size());
  for (const std::string& u : sitemapURLs) {
    const std::string_view f = lookup.form(u);
    if (f.empty()) continue;
    // Searches with the view first, so a key text is copied only for a new form.
    auto it = counts.find(f);
    if (it == counts.end()) {
      counts.emplace(std::string(f), 1);
    } else {
      it->second++;
    }
  }
  return counts;
}

// Changes its arguments: repeat counts are reset as they are reported, and page findings are also
// written to the page's SitemapIssues. The keys of counts stay, which is all
// runMissingFromSitemapCheck needs.
void runSitemapChecks(CrawlLookup& lookup, const std::vector<std::string>& sitemapURLs,
                      SitemapFormCounts& counts, std::vector<SitemapIssue>& out) {
  auto add = [&](const std::string& url, const char* code, const char* detail, int64_t status, int64_t depth,
                 bool inCrawl) {
    SitemapIssue r;
    r.URL = url;
    r.Issue = code;
    r.Detail = detail;
    r.Status = status;
    r.Depth = depth;
    r.InCrawl = inCrawl;
    r.InSitemap = true;
    out.push_back(std::move(r));
  };

  for (const std::string& url : sitemapURLs) {
    const CrawlLookup::Facts& facts = lookup.facts(url);
    const std::string_view f = facts.form;
    if (f.empty()) continue;
    const int64_t index = facts.page;
    auto count = counts.find(f);
    if (count != counts.end() && count->second > 1) {
      add(url, "duplicate_sitemap_url", "URL appears in sitemap more than once", facts.status, 0, index >= 0);
      // Limits the report to one row per form: with a count of 3, the first listing adds it and
      // the other two see 1.
      count->second = 1;
    }
    if (index < 0) {
      add(url, "sitemap_url_not_crawled", "URL is present in sitemap but was not crawled", facts.status, 0, false);
      continue;
    }
    PageResult& page = lookup.pages()[static_cast<size_t>(index)];
    // Keeps the row and the page's own list of codes in step.
    auto pageRow = [&](const char* code, const char* detail, int64_t status) {
      add(url, code, detail, status, page.Depth, true);
      page.SitemapIssues.push_back(code);
    };
    if (page.Status >= 400) {
      pageRow("sitemap_url_non_200", "Sitemap URL returns an error status", page.Status);
    } else if (page.Status == 0) {
      pageRow("sitemap_url_no_response", "Sitemap URL did not return a valid HTTP response", 0);
    }
    if (isRedirectedPage(page)) pageRow("sitemap_url_redirects", "Sitemap URL redirects", page.Status);
    if (page.Indexed == "no") pageRow("sitemap_url_non_indexable", "Sitemap URL is non-indexable", page.Status);
    // The forms are compared only when the texts differ; a canonical that is just another spelling
    // of the page's URL is not reported.
    if (!page.Canonical.empty() && page.Canonical != page.URL && lookup.form(page.Canonical) != lookup.form(page.URL)) {
      pageRow("sitemap_url_canonicalizes_elsewhere", "Sitemap URL canonicalizes to another URL", page.Status);
    }
  }
}

// Reports internal pages with status 200 that are not marked non-indexable and whose form is not
// in forms.
void runMissingFromSitemapCheck(CrawlLookup& lookup, const SitemapFormCounts& forms,
                                std::vector<SitemapIssue>& out) {
  for (const PageResult& page : lookup.pages()) {
    const std::string_view f = lookup.form(page.URL);
    if (forms.count(f) || page.Status != 200 || page.IsExternal || page.Indexed == "no") continue;
    const std::string_view canonical = utf8::trimSpace(page.Canonical);
    // A page that names another URL as canonical is not expected in the sitemap. The view f is
    // read here after a further form() call, so it must still be valid then.
    if (!canonical.empty() && canonical != page.URL && lookup.form(canonical) != f) continue;
    SitemapIssue r;
    r.URL = page.URL;
    r.Issue = "crawled_url_not_in_sitemap";
    r.Detail = "URL was crawled but is not present in sitemap";
    r.Status = 200;
    r.Depth = page.Depth;
    r.InCrawl = true;
    r.InSitemap = false;
    out.push_back(std::move(r));
  }
}

}  // namespace zv
