// Sitemap URLs against the crawl.

#include <gtest/gtest.h>

#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "base/strfmt.h"

namespace zv {
namespace {

using testing::page;
using testing::withCanonical;
using testing::withDepth;

// Checks how enrichCrawlData compares a list of sitemap URLs with the crawled pages. rowsOf turns
// the issues into strings in output order: duplicates first, then the findings for each sitemap
// entry in list order, then crawled pages that the sitemap lacks. The table covers single rules
// and how they combine. The later tests check the membership flag and codes written back on each
// page, and the detail texts.
std::vector<std::string> rowsOf(const EnrichedCrawl& e) {
  std::vector<std::string> out;
  for (const SitemapIssue& r : e.SitemapIssues) {
    // The flags are printed only when set, so a row ends in "crawl", "sitemap" or both, which
    // shows the side the URL was found on.
    out.push_back(strf("%s %s st=%lld d=%lld%s%s", r.Issue.c_str(), r.URL.c_str(), static_cast<long long>(r.Status),
                       static_cast<long long>(r.Depth), r.InCrawl ? " crawl" : "", r.InSitemap ? " sitemap" : ""));
  }
  return out;
}

struct SitemapCase {
  const char* name;
  std::vector<PageResult> internal;
  std::vector<PageResult> external;
  // Raw entries in sitemap order; blanks, repeats and different spellings of one URL are passed on
  // as they are.
  std::vector<std::string> sitemap;
  std::vector<std::string> want;
};

// With an empty or blank-only list no row appears at all, not even for crawled pages missing from
// the sitemap. One usable entry is enough to turn that check on, as the last case shows.
TEST(SitemapChecks, Table) {
  PageResult outside = page("https://s.test/ext");
  // The flag is set by hand so that this page sits in the internal list and still must not be
  // reported as missing from the sitemap.
  outside.IsExternal = true;
  // URLs are matched by a comparison form that ignores host case, a trailing slash and the
  // fragment. Three spellings of /a therefore give one duplicate row, under the first spelling and
  // with depth 0, plus one non-indexable row per entry in its own spelling and with the page's
  // depth 2: four rows.
  const std::vector<SitemapCase> cases = {
      {"empty sitemap list", {page("https://s.test/")}, {}, {}, {}},
      {"blank entries only", {page("https://s.test/")}, {}, {"", "  "}, {}},
      {"listed and crawled", {page("https://s.test/")}, {}, {"https://s.test/"}, {}},
      {"three forms of one URL, the page non-indexable",
       {withDepth(testing::noindex(page("https://s.test/a")), 2)},
       {},
       {"https://s.test/a", "https://S.TEST/a/", "https://s.test/a#top"},
       {"duplicate_sitemap_url https://s.test/a st=200 d=0 crawl sitemap",
        "sitemap_url_non_indexable https://s.test/a st=200 d=2 crawl sitemap",
        "sitemap_url_non_indexable https://S.TEST/a/ st=200 d=2 crawl sitemap",
        "sitemap_url_non_indexable https://s.test/a#top st=200 d=2 crawl sitemap"}},
      {"duplicate of an uncrawled URL",
       {page("https://s.test/")},
       {},
       {"https://s.test/x", "https://s.test/x/"},
       {"duplicate_sitemap_url https://s.test/x st=0 d=0 sitemap", "sitemap_url_not_crawled https://s.test/x st=0 d=0 sitemap",
        "sitemap_url_not_crawled https://s.test/x/ st=0 d=0 sitemap", "crawled_url_not_in_sitemap https://s.test/ st=200 d=0 crawl"}},
      {"not crawled, outside status counts",
       {page("https://s.test/")},
       {page("https://s.test/old", 410)},
       {"https://s.test/", "https://s.test/old"},
       {"sitemap_url_not_crawled https://s.test/old st=410 d=0 sitemap"}},
      {"error, no answer, redirect, canonical elsewhere",
       {page("https://s.test/e", 500), page("https://s.test/n", 0), page("https://s.test/r", 301, "https://s.test/"),
        withCanonical(page("https://s.test/c"), "https://s.test/other"), withCanonical(page("https://s.test/"), "https://s.test")},
       {},
       {"https://s.test/e", "https://s.test/n", "https://s.test/r", "https://s.test/c", "https://s.test/"},
       {"sitemap_url_non_200 https://s.test/e st=500 d=0 crawl sitemap",
        "sitemap_url_no_response https://s.test/n st=0 d=0 crawl sitemap",
        "sitemap_url_redirects https://s.test/r st=301 d=0 crawl sitemap",
        "sitemap_url_canonicalizes_elsewhere https://s.test/c st=200 d=0 crawl sitemap"}},
      {"crawled pages missing from the sitemap, only eligible ones",
       {withDepth(page("https://s.test/ok"), 1), page("https://s.test/404", 404),
        testing::noindex(page("https://s.test/noindex")), withCanonical(page("https://s.test/canon"), "https://s.test/ok"),
        withCanonical(page("https://s.test/self"), " https://s.test/self/ "), outside, page("https://s.test/listed")},
       {},
       {"https://s.test/listed"},
       {"crawled_url_not_in_sitemap https://s.test/ok st=200 d=1 crawl",
        "crawled_url_not_in_sitemap https://s.test/self st=200 d=0 crawl"}},
      {"a sitemap without any crawled page",
       {page("https://s.test/a"), page("https://s.test/b")},
       {},
       {"https://s.test/z"},
       {"sitemap_url_not_crawled https://s.test/z st=0 d=0 sitemap",
        "crawled_url_not_in_sitemap https://s.test/a st=200 d=0 crawl",
        "crawled_url_not_in_sitemap https://s.test/b st=200 d=0 crawl"}},
  };
  for (const SitemapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the fourth argument, the sitemap list, and the two page lists vary between cases.
    EnrichedCrawl e = enrichCrawlData(c.internal, c.external, {}, c.sitemap);
    EXPECT_EQ(rowsOf(e), c.want);
  }
}

// Both pages arrive with InSitemap already true, and the flag must be worked out anew: /a stays
// true because it is listed, /b turns false. The page's own list gets one code per matching entry,
// so two spellings of /a give the same code twice. The duplicate finding is not copied to the
// page.
TEST(SitemapChecks, PageCodesAndMembership) {
  PageResult a = testing::noindex(page("https://s.test/a"));
  a.InSitemap = true;  // stale value from the crawl
  PageResult b = page("https://s.test/b");
  b.InSitemap = true;
  EnrichedCrawl e = enrichCrawlData({a, b}, {}, {}, {"https://s.test/a/", "https://s.test/a"});
  EXPECT_TRUE(e.Internal[0].InSitemap);
  EXPECT_FALSE(e.Internal[1].InSitemap);
  EXPECT_EQ(e.Internal[0].SitemapIssues,
            (std::vector<std::string>{"sitemap_url_non_indexable", "sitemap_url_non_indexable"}));
  EXPECT_TRUE(e.Internal[1].SitemapIssues.empty());

  // The flag must be reset even when there is no sitemap to compare with.
  e = enrichCrawlData({b}, {}, {}, {});
  EXPECT_FALSE(e.Internal[0].InSitemap);
}

TEST(SitemapChecks, DetailTexts) {
  // /r has status 200 but a redirect target, and still counts as redirecting. /i is both
  // non-indexable and canonicalized elsewhere and gets a row for each. /e is listed twice, which
  // gives one duplicate row and two error rows. With /n, /u and the unlisted /m this makes nine
  // rows.
  EnrichedCrawl e = enrichCrawlData(
      {page("https://s.test/e", 404), page("https://s.test/n", 0), page("https://s.test/r", 200, "https://s.test/x"),
       testing::noindex(withCanonical(page("https://s.test/i"), "https://s.test/o")), page("https://s.test/m")},
      {}, {}, {"https://s.test/e", "https://s.test/e", "https://s.test/n", "https://s.test/r", "https://s.test/i", "https://s.test/u"});
  std::vector<std::string> got;
  for (const SitemapIssue& r : e.SitemapIssues) got.push_back(r.Issue + ": " + r.Detail);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "duplicate_sitemap_url: URL appears in sitemap more than once",
                     "sitemap_url_non_200: Sitemap URL returns an error status",
                     "sitemap_url_non_200: Sitemap URL returns an error status",
                     "sitemap_url_no_response: Sitemap URL did not return a valid HTTP response",
                     "sitemap_url_redirects: Sitemap URL redirects",
                     "sitemap_url_non_indexable: Sitemap URL is non-indexable",
                     "sitemap_url_canonicalizes_elsewhere: Sitemap URL canonicalizes to another URL",
                     "sitemap_url_not_crawled: URL is present in sitemap but was not crawled",
                     "crawled_url_not_in_sitemap: URL was crawled but is not present in sitemap",
                 }));
}

}  // namespace
}  // namespace zv
