// Redirect chains and the rows they produce.

#include <gtest/gtest.h>

#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "base/strfmt.h"

namespace zv {
namespace {

using testing::page;

// Feeds small hand-built crawls to enrichCrawlData and checks the redirect issues it derives from
// each page's status and target. rowsOf picks the issues of one URL and turns them into strings in
// the order they came out, so one vector comparison checks kind, final URL, final status, chain
// length and order together. The table walks through the shapes a chain can take. The two tests
// after it cover what those strings leave out: the fields written on the pages and the detail
// texts.
std::vector<std::string> rowsOf(const EnrichedCrawl& e, const std::string& url) {
  std::vector<std::string> out;
  for (const RedirectIssue& r : e.RedirectIssues) {
    if (r.URL != url) continue;
    out.push_back(strf("%s final=%s fs=%lld chain=%zu", r.Issue.c_str(), r.FinalURL.c_str(),
                       static_cast<long long>(r.FinalStatus), r.Chain.size()));
  }
  return out;
}

struct RedirectCase {
  const char* name;
  std::vector<PageResult> internal;
  std::vector<PageResult> external;
  std::string url;  // the page whose rows are checked
  // Exact rows in output order. Empty means the URL must produce no issue, and one page may
  // produce two, such as a long chain that also changes scheme.
  std::vector<std::string> want;
};

TEST(RedirectChecks, Table) {
  // Pages p0 to p40, each a 301 to the next. The walk from p0 must stop at 40 URLs, so it ends on
  // p39 with that page's own 301, although p40 was crawled and could have been followed.
  std::vector<PageResult> longChain;
  for (int i = 0; i <= 40; i++) {
    longChain.push_back(page(strf("https://s.test/p%d", i), 301, strf("https://s.test/p%d", i + 1)));
  }
  // The chain counts the starting page, so one hop gives chain=2. In the loop case a, b, a gives
  // chain=3, because the repeated URL is kept as the last entry, and both the chain and the loop
  // row appear. A final URL found in neither list is reported with fs=0.
  const std::vector<RedirectCase> cases = {
      {"one hop to an uncrawled URL",
       {page("https://s.test/a", 301, "https://s.test/x")},
       {},
       "https://s.test/a",
       {"redirect_to_no_response final=https://s.test/x fs=0 chain=2"}},
      {"one hop to an outside URL whose status is known",
       {page("https://s.test/a", 301, "https://other.test/")},
       {page("https://other.test/", 200)},
       "https://s.test/a",
       {}},
      {"loop among crawled pages",
       {page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 302, "https://s.test/a")},
       {},
       "https://s.test/a",
       {"redirect_chain final=https://s.test/a fs=301 chain=3",
        "redirect_loop final=https://s.test/a fs=301 chain=3"}},
      {"chain capped at 40 URLs", longChain, {}, "https://s.test/p0",
       {"redirect_chain final=https://s.test/p39 fs=301 chain=40"}},
      {"3xx without a target", {page("https://s.test/a", 304)}, {}, "https://s.test/a", {}},
      {"to an error page",
       {page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 404)},
       {},
       "https://s.test/a",
       {"redirect_to_4xx_5xx final=https://s.test/b fs=404 chain=2"}},
      {"to a 5xx outside page",
       {page("https://s.test/a", 301, "https://o.test/")},
       {page("https://o.test/", 503)},
       "https://s.test/a",
       {"redirect_to_4xx_5xx final=https://o.test/ fs=503 chain=2"}},
      {"to a crawled page that gave no answer",
       {page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 0)},
       {},
       "https://s.test/a",
       {"redirect_to_no_response final=https://s.test/b fs=0 chain=2"}},
      {"to a non-indexable page",
       {page("https://s.test/a", 301, "https://s.test/b"), testing::noindex(page("https://s.test/b", 200))},
       {},
       "https://s.test/a",
       {"redirect_to_non_indexable final=https://s.test/b fs=200 chain=2"}},
      {"target matched by comparison form",
       {page("https://s.test/a", 301, "HTTPS://S.TEST/b/"), page("https://s.test/b", 200)},
       {},
       "https://s.test/a",
       {}},
      {"http to https",
       {page("http://s.test/a", 301, "https://s.test/a"), page("https://s.test/a", 200)},
       {},
       "http://s.test/a",
       {"http_to_https final=https://s.test/a fs=200 chain=2"}},
      {"https to http through two hops",
       {page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 301, "http://s.test/c"),
        page("http://s.test/c", 200)},
       {},
       "https://s.test/a",
       {"redirect_chain final=http://s.test/c fs=200 chain=3", "https_to_http final=http://s.test/c fs=200 chain=3"}},
      {"a 200 page with a Location header is followed",
       {page("https://s.test/a", 200, "https://s.test/gone")},
       {},
       "https://s.test/a",
       {"redirect_to_no_response final=https://s.test/gone fs=0 chain=2"}},
  };
  for (const RedirectCase& c : cases) {
    // All cases share one EXPECT_EQ, so the name is what tells a failing case apart.
    SCOPED_TRACE(c.name);
    EnrichedCrawl e = enrichCrawlData(c.internal, c.external, {}, {});
    EXPECT_EQ(rowsOf(e, c.url), c.want);
  }
}

// The target of /b has spaces around it, yet the chain must close on /a with the spaces trimmed.
// /c redirects nowhere and keeps an empty chain and a false loop flag.
TEST(RedirectChecks, ChainAndLoopAreWrittenOnThePage) {
  EnrichedCrawl e = enrichCrawlData(
      {page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 301, " https://s.test/a "),
       page("https://s.test/c", 200)},
      {}, {}, {});
  ASSERT_EQ(e.Internal.size(), 3u);
  EXPECT_EQ(e.Internal[0].RedirectChain,
            (std::vector<std::string>{"https://s.test/a", "https://s.test/b", "https://s.test/a"}));
  EXPECT_TRUE(e.Internal[0].RedirectLoop);
  EXPECT_TRUE(e.Internal[2].RedirectChain.empty());
  EXPECT_FALSE(e.Internal[2].RedirectLoop);
  // Every row carries the page's status and depth and the whole chain.
  ASSERT_FALSE(e.RedirectIssues.empty());
  // Row 0 is the chain row, which comes before the loop row of the same page.
  EXPECT_EQ(e.RedirectIssues[0].Status, 301);
  EXPECT_EQ(e.RedirectIssues[0].Detail, "Redirect chain has more than one hop");
}

// Rows are not filtered by URL here, so the order across pages is fixed too. /a and /c each give
// two rows, one about the target and then one about the change of scheme, and /e gives one, five
// in all. The target pages /b and /d add none of their own.
TEST(RedirectChecks, DetailTexts) {
  EnrichedCrawl e = enrichCrawlData({page("http://s.test/a", 301, "https://s.test/b"),
                                     testing::noindex(page("https://s.test/b", 200)),
                                     page("https://s.test/c", 301, "http://s.test/d"), page("http://s.test/d", 410),
                                     page("https://s.test/e", 301, "https://s.test/none")},
                                    {}, {}, {});
  std::vector<std::string> got;
  for (const RedirectIssue& r : e.RedirectIssues) got.push_back(r.Issue + ": " + r.Detail);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "redirect_to_non_indexable: Redirect target is non-indexable",
                     "http_to_https: HTTP URL redirects to HTTPS",
                     "redirect_to_4xx_5xx: Redirect target returns an error status",
                     "https_to_http: HTTPS URL redirects to HTTP",
                     "redirect_to_no_response: Redirect target did not return a valid HTTP response",
                 }));
}

}  // namespace
}  // namespace zv
