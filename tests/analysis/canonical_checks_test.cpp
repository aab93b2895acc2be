// Canonical declarations and the rows they produce.

#include <gtest/gtest.h>

#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "base/strfmt.h"

namespace zv {
namespace {

using testing::page;
using testing::withCanonical;

// The page under test. It comes first in the crawled pages of each case, which is why the tests
// read its result from Internal[0].
const std::string P = "https://s.test/p";

std::vector<std::string> rowsOf(const EnrichedCrawl& e, const std::string& url) {
  std::vector<std::string> out;
  for (const CanonicalIssue& r : e.CanonicalIssues) {
    if (r.URL != url) continue;
    // The chain text is a temporary that lives until the end of the full expression, so its
    // c_str() is still valid while strf reads it.
    out.push_back(strf("%s %s cs=%lld%s%s", r.Issue.c_str(), r.CanonicalURL.c_str(),
                       static_cast<long long>(r.CanonicalStatus), r.External ? " external" : "",
                       r.Chain.empty() ? "" : strf(" chain=%zu", r.Chain.size()).c_str()));
  }
  return out;
}

// The chain length counts addresses, not hops: 0 without a Canonical, 1 for a page that names
// itself, 2 for a single hop. P, q, r makes 3, and so does the loop P, q, P.
struct CanonicalCase {
  const char* name;
  std::vector<PageResult> internal;
  std::vector<PageResult> external;
  std::vector<std::string> want;  // rows of P
  size_t chain;                   // length of P's canonical chain
};

TEST(CanonicalChecks, Table) {
  PageResult image = page(P);
  image.ContentType = "image/png";
  // Shared by two cases, once with its target r crawled and once without; the redirect is reported
  // in both.
  PageResult redirected = page("https://s.test/q", 301, "https://s.test/r");
  const std::vector<CanonicalCase> cases = {
      {"self canonical in another form", {withCanonical(page(P), "HTTPS://s.test/p/")}, {}, {}, 1},
      {"two self canonicals that differ in a trailing slash",
       {withCanonical(page(P), P, {P, P + "/"})},
       {},
       {},
       1},
      {"no canonical on an HTML page", {page(P)}, {}, {"missing_canonical  cs=0"}, 0},
      {"no canonical on an image is not examined", {image}, {}, {}, 0},
      {"no canonical on a redirect is not examined", {page(P, 301, "https://s.test/x")}, {}, {}, 0},
      {"points to a crawled page",
       {withCanonical(page(P), "https://s.test/q"), page("https://s.test/q")},
       {},
       {"points_elsewhere https://s.test/q cs=200"},
       2},
      {"relative canonical counts as another host",
       {withCanonical(page(P), "/other")},
       {},
       {"points_elsewhere /other cs=0", "canonical_to_external /other cs=0 external"},
       2},
      {"uncrawled canonical on another host",
       {withCanonical(page(P), "https://else.test/p")},
       {},
       {"points_elsewhere https://else.test/p cs=0", "canonical_to_external https://else.test/p cs=0 external"},
       2},
      {"canonical to an error page",
       {withCanonical(page(P), "https://s.test/q"), page("https://s.test/q", 404)},
       {},
       {"points_elsewhere https://s.test/q cs=404", "canonical_to_non_200 https://s.test/q cs=404"},
       2},
      {"canonical to an outside page with an error",
       {withCanonical(page(P), "https://else.test/q")},
       {page("https://else.test/q", 500)},
       {"points_elsewhere https://else.test/q cs=500", "canonical_to_non_200 https://else.test/q cs=500 external",
        "canonical_to_external https://else.test/q cs=500 external"},
       2},
      {"canonical to an unanswered URL on the same host (www ignored)",
       {withCanonical(page(P), "https://www.s.test/q")},
       {},
       {"points_elsewhere https://www.s.test/q cs=0", "canonical_to_no_response https://www.s.test/q cs=0"},
       2},
      {"canonical to a redirected page",
       {withCanonical(page(P), "https://s.test/q"), redirected, page("https://s.test/r")},
       {},
       {"points_elsewhere https://s.test/q cs=301", "canonical_to_redirected_url https://s.test/q cs=301"},
       2},
      {"canonical chain",
       {withCanonical(page(P), "https://s.test/q"), withCanonical(page("https://s.test/q"), "https://s.test/r"),
        withCanonical(page("https://s.test/r"), "https://s.test/r/")},
       {},
       {"points_elsewhere https://s.test/q cs=200", "canonical_chain https://s.test/q cs=200 chain=3"},
       3},
      {"canonical loop",
       {withCanonical(page(P), "https://s.test/q"), withCanonical(page("https://s.test/q"), P)},
       {},
       {"points_elsewhere https://s.test/q cs=200", "canonical_chain https://s.test/q cs=200 chain=3",
        "canonical_loop https://s.test/q cs=200 chain=3"},
       3},
      {"several canonicals: secondary candidates in ascending order",
       {withCanonical(page(P), "https://s.test/q", {"https://s.test/q", "https://z.test/", "https://a.test/x"}),
        page("https://s.test/q")},
       {page("https://a.test/x", 404)},
       {"multiple_canonicals https://s.test/q cs=200", "points_elsewhere https://s.test/q cs=200",
        "canonical_to_external https://a.test/x cs=404 external", "canonical_to_non_200 https://a.test/x cs=404 external",
        "canonical_to_external https://z.test/ cs=0 external"},
       2},
      {"secondary candidate on the same host without an answer, and one that redirects",
       {withCanonical(page(P), P, {P, "https://s.test/gone", "https://s.test/q"}), redirected},
       {},
       {"multiple_canonicals https://s.test/p cs=200", "canonical_to_no_response https://s.test/gone cs=0",
        "canonical_to_redirected_url https://s.test/q cs=301"},
       1},
      {"canonical links without Canonical",
       {withCanonical(page(P), "", {"https://s.test/q"}), page("https://s.test/q")},
       {},
       {"points_elsewhere  cs=0"},
       0},
  };
  for (const CanonicalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Links and sitemap are empty, so the rows come from the pages alone. The case is const and
    // stays untouched by the run.
    EnrichedCrawl e = enrichCrawlData(c.internal, c.external, {}, {});
    // Comparing whole vectors checks number, order and text together, so an unexpected extra row
    // fails as well.
    EXPECT_EQ(rowsOf(e, P), c.want);
    // Stops the test before Internal[0] is read from an empty list.
    ASSERT_FALSE(e.Internal.empty());
    EXPECT_EQ(e.Internal[0].CanonicalChain.size(), c.chain);
    // The page lists one code per row, in row order.
    std::vector<std::string> codes;
    // The code is the text up to the first blank: "points_elsewhere /other cs=0" gives
    // "points_elsewhere". Every wanted row has a blank, so find always gives a position.
    for (const std::string& r : c.want) codes.push_back(r.substr(0, r.find(' ')));
    EXPECT_EQ(e.Internal[0].CanonicalIssues, codes);
  }
}

// Checks what the table's short texts leave out: the loop flag on the page and the Detail text of
// each row.
TEST(CanonicalChecks, LoopFlagAndDetails) {
  EnrichedCrawl e = enrichCrawlData(
      {withCanonical(page(P), "https://s.test/q"), withCanonical(page("https://s.test/q"), P)}, {}, {}, {});
  EXPECT_TRUE(e.Internal[0].CanonicalLoop);
  std::vector<std::string> details;
  for (const CanonicalIssue& r : e.CanonicalIssues) {
    // q names P as its canonical and so has rows of its own, which must not mix with those of P.
    if (r.URL == P) details.push_back(r.Detail);
  }
  EXPECT_EQ(details, (std::vector<std::string>{"Page declares another URL as canonical",
                                               "Canonical graph has more than one hop",
                                               "Canonical graph loops back to an already seen URL"}));
  // The row of x has an error status and a redirect target at once, so this one candidate gives
  // two rows, the error first. The other host has no row; it gives the external row, which comes
  // last.
  e = enrichCrawlData({withCanonical(page(P), "https://else.test/", {"https://else.test/", "https://s.test/x"}),
                       page("https://s.test/x", 410, "https://s.test/y")},
                      {}, {}, {});
  details.clear();
  for (const CanonicalIssue& r : e.CanonicalIssues) {
    // The code goes in front here because the rows belong to two different addresses.
    if (r.URL == P) details.push_back(r.Issue + ": " + r.Detail);
  }
  EXPECT_EQ(details, (std::vector<std::string>{
                         "multiple_canonicals: More than one canonical link element was found",
                         "points_elsewhere: Page declares another URL as canonical",
                         "canonical_to_non_200: Canonical URL returns an error status",
                         "canonical_to_redirected_url: Canonical URL redirects",
                         "canonical_to_external: Canonical URL points to another host",
                     }));
  // A lone page without any declaration gives exactly one row; the size is asserted first because
  // the next check reads element 0.
  e = enrichCrawlData({page(P)}, {}, {}, {});
  ASSERT_EQ(e.CanonicalIssues.size(), 1u);
  EXPECT_EQ(e.CanonicalIssues[0].Detail, "Page has no canonical link element");
}

}  // namespace
}  // namespace zv
