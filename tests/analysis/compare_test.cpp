// Comparison of two crawls.

#include <gtest/gtest.h>

#include "analysis/compare.h"
#include "analysis/crawl_builders.h"
#include "base/timefmt.h"
#include "storage/crawl_compare.h"

namespace zv {
namespace {

using testing::page;

// The four parts of a crawl that a comparison reads. A test fills only the parts it is about; the
// others stay empty or at their defaults and so add no rows.
struct Crawl {
  std::string BaseURL;
  SiteInfo Site;
  std::vector<PageResult> Internal;
  std::vector<IssueRecord> Issues;
  CompareSide side() const { return CompareSide{BaseURL, Site, Internal, Issues}; }
};

// The file names are only labels here; the report gives them back as LeftFile and RightFile.
CompareReport compare(const Crawl& left, const Crawl& right) {
  return compareCrawls("left.kscrawl.json", "right.kscrawl.json", left.side(), right.side());
}

// One text per row, in the report's order, so the tests check that order too. The quotes around
// Before and After make blanks at the ends visible, as in ' New title '.
std::vector<std::string> rowsOf(const CompareReport& r) {
  std::vector<std::string> out;
  for (const CompareRow& row : r.Rows) {
    out.push_back(row.Change + " " + row.URL + " [" + row.Field + "] '" + row.Before + "' -> '" + row.After + "' " +
                  row.Severity);
  }
  return out;
}

IssueRecord issue(const std::string& code, std::vector<std::string> urls) {
  IssueRecord r;
  r.Code = code;
  r.URLs = std::move(urls);
  // Counted from r.URLs, since urls has been moved from by now.
  r.Count = static_cast<int64_t>(r.URLs.size());
  return r;
}

// Both sides are the same crawl, with an error page, an issue and a score in it, so each kind of
// comparison has something to find equal.
TEST(Compare, IdenticalCrawlsGiveNoRows) {
  Crawl c;
  c.BaseURL = "https://s.test";
  c.Internal = {page("https://s.test/"), page("https://s.test/a", 404)};
  c.Issues = {issue("http_not_found", {"https://s.test/a"})};
  c.Site.PSMobilePerformance = 50;
  CompareReport r = compare(c, c);
  EXPECT_TRUE(r.Rows.empty());
  EXPECT_EQ(r.Version, "5.1.2");
  EXPECT_EQ(r.LeftFile, "left.kscrawl.json");
  EXPECT_EQ(r.RightFile, "right.kscrawl.json");
  EXPECT_EQ(r.LeftBaseURL, "https://s.test");
  TimePoint t;
  // The time differs from run to run, so the test only asks that it can be parsed.
  EXPECT_TRUE(parseRFC3339(r.CreatedAt, t)) << r.CreatedAt;
}

TEST(Compare, StatusSeverities) {
  struct Case {
    int64_t before, after;
    const char* severity;
  };
  // The cases show the precedence. A page that newly answers with an error is critical, even from
  // no answer at all (0 to 404). Otherwise a 0 on either side makes the change high, and what
  // remains is medium, such as one error turning into another.
  const std::vector<Case> cases = {{200, 404, "critical"}, {0, 404, "critical"}, {301, 500, "critical"},
                                   {200, 0, "high"},       {0, 200, "high"},     {404, 0, "high"},
                                   {404, 500, "medium"},   {500, 200, "medium"}, {301, 200, "medium"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
    Crawl l, r;
    l.Internal = {page("https://s.test/a", c.before)};
    r.Internal = {page("https://s.test/a", c.after)};
    CompareReport rep = compare(l, r);
    // Exactly one row: a changed status must not bring a new or removed URL with it. Asserting it
    // also guards the reads of element 0 below.
    ASSERT_EQ(rep.Rows.size(), 1u);
    EXPECT_EQ(rep.Rows[0].Change, "status_changed");
    EXPECT_EQ(rep.Rows[0].Field, "status");
    EXPECT_EQ(rep.Rows[0].Before, std::to_string(c.before));
    EXPECT_EQ(rep.Rows[0].After, std::to_string(c.after));
    EXPECT_EQ(rep.Rows[0].Severity, c.severity);
    ASSERT_EQ(rep.ChangedStatus.size(), 1u);
  }
}

TEST(Compare, PagesFieldsAndLinkCounts) {
  Crawl l, r;
  PageResult a = page("https://s.test/a");
  a.Title = "Old title";
  a.Desc = "Same";
  a.H1 = "Head";
  a.Canonical = "https://s.test/a";
  a.Inlinks = 3;
  a.Links = 10;
  // Starts as a copy, so only the fields set below can differ between the two sides.
  PageResult a2 = a;
  a2.URL = "HTTPS://S.TEST:443/a/#frag";  // same page in another form
  a2.Title = " New title ";
  a2.Desc = "  Same  ";  // differs only in surrounding blanks
  a2.H1 = "Other head";
  a2.Canonical = "https://s.test/b";
  a2.Inlinks = 4;
  a2.Links = 9;
  l.Internal = {a, page("https://s.test/gone", 200), page("https://s.test/twice", 500)};
  // The right side has two rows of one form, with 200 and then 500. The last one counts, and as it
  // equals the left side's 500, no row for this page appears.
  r.Internal = {a2, page("https://s.test/new", 301), page("https://s.test/twice/", 200), page("https://s.test/twice", 500)};
  CompareReport rep = compare(l, r);
  // New pages come first, then removed ones, then fields, then link counts. The rows carry the
  // right side's spelling of the address. Desc gives no row because it is compared without outer
  // blanks, while a changed title is shown with its blanks kept.
  EXPECT_EQ(rowsOf(rep), (std::vector<std::string>{
                             "new_url https://s.test/new [] '' -> 'HTTP 301' medium",
                             "removed_url https://s.test/gone [] 'HTTP 200' -> '' medium",
                             "field_changed HTTPS://S.TEST:443/a/#frag [title] 'Old title' -> ' New title ' medium",
                             "field_changed HTTPS://S.TEST:443/a/#frag [h1] 'Head' -> 'Other head' low",
                             "field_changed HTTPS://S.TEST:443/a/#frag [canonical] 'https://s.test/a' -> 'https://s.test/b' high",
                             "link_count_changed HTTPS://S.TEST:443/a/#frag [inlinks] '3' -> '4' medium",
                             "link_count_changed HTTPS://S.TEST:443/a/#frag [outlinks] '10' -> '9' medium",
                         }));
  EXPECT_EQ(rep.NewURLs, (std::vector<std::string>{"https://s.test/new"}));
  EXPECT_EQ(rep.RemovedURLs, (std::vector<std::string>{"https://s.test/gone"}));
  // Title, H1 and canonical; the two link counts are kept in a list of their own.
  EXPECT_EQ(rep.ChangedMeta.size(), 3u);
  EXPECT_EQ(rep.LinkCounts.size(), 2u);
  EXPECT_TRUE(rep.ChangedStatus.empty());
}

// The pages are given as b, a but come out as a, b, so the rows follow the address and not the
// crawl's order.
TEST(Compare, AgainstAnEmptyCrawl) {
  Crawl empty, full;
  full.Internal = {page("https://s.test/b"), page("https://s.test/a", 404)};
  EXPECT_EQ(rowsOf(compare(empty, full)), (std::vector<std::string>{"new_url https://s.test/a [] '' -> 'HTTP 404' medium",
                                                                     "new_url https://s.test/b [] '' -> 'HTTP 200' medium"}));
  EXPECT_EQ(compare(full, empty).RemovedURLs, (std::vector<std::string>{"https://s.test/a", "https://s.test/b"}));
}

// Issues are compared as pairs of code and page form. Here missing_title moves from a to b and
// gives one row each way. robots has no addresses and the blank address is skipped, so neither
// forms a pair; thin_content names b in three spellings, which are one pair on both sides.
TEST(Compare, IssuePairs) {
  Crawl l, r;
  l.Internal = r.Internal = {page("https://s.test/a"), page("https://s.test/b")};
  l.Issues = {issue("missing_title", {"https://s.test/a"}), issue("robots", {}), issue("thin_content", {"https://s.test/b", "https://s.test/b/"})};
  r.Issues = {issue("missing_title", {"https://s.test/b", " "}), issue("thin_content", {"HTTPS://s.test/b"}), issue("robots", {})};
  CompareReport rep = compare(l, r);
  EXPECT_EQ(rowsOf(rep), (std::vector<std::string>{
                             "issue_appeared https://s.test/b [missing_title] '' -> '' high",
                             "issue_disappeared https://s.test/a [missing_title] '' -> '' info",
                         }));
  EXPECT_EQ(rep.ErrorsAppeared, (std::vector<std::string>{"missing_title https://s.test/b"}));
  EXPECT_EQ(rep.ErrorsDisappeared, (std::vector<std::string>{"missing_title https://s.test/a"}));
  // A pair is written as code, bar and comparison form. b and b/ fall together, which leaves two
  // entries out of three addresses.
  EXPECT_EQ(pageIssueSet(l.Issues), (std::set<std::string>{"missing_title|https://s.test/a", "thin_content|https://s.test/b"}));
}

TEST(Compare, PageSpeedRows) {
  Crawl l, r;
  l.BaseURL = "https://left.test";
  r.BaseURL = "https://right.test";
  l.Site.PSMobilePerformance = 56;
  // A score that falls to 0 is still reported as a change.
  r.Site.PSMobilePerformance = 0;
  l.Site.PSPerformance = 70;
  r.Site.PSPerformance = 71;
  l.Site.PSSEO = 90;
  r.Site.PSSEO = 91;
  l.Site.PSError = " quota ";
  // Differs from the left text only in outer blanks and therefore gives no row.
  r.Site.PSError = "quota";
  // A blank address counts as none, so the rows below carry the right file's BaseURL.
  r.Site.BaseURL = "  ";
  CompareReport rep = compare(l, r);
  EXPECT_EQ(rowsOf(rep), (std::vector<std::string>{
                             "pagespeed_changed https://right.test [mobile_performance] '56' -> '0' medium",
                             "pagespeed_changed https://right.test [desktop_performance] '70' -> '71' medium",
                             "pagespeed_changed https://right.test [seo] '90' -> '91' medium",
                         }));
  EXPECT_EQ(rep.PageSpeed.size(), 3u);

  // The site URL: right site info, right file, left site info, left file; else empty.
  r.Site.BaseURL = " https://site.test ";
  EXPECT_EQ(compare(l, r).Rows[0].URL, " https://site.test ");
  r.Site.BaseURL.clear();
  r.BaseURL.clear();
  l.Site.BaseURL = "https://lsite.test";
  EXPECT_EQ(compare(l, r).Rows[0].URL, "https://lsite.test");
  l.Site.BaseURL.clear();
  EXPECT_EQ(compare(l, r).Rows[0].URL, "https://left.test");
  l.BaseURL.clear();
  // With all four addresses empty, the row's URL is empty too. The error texts now differ even
  // without outer blanks, and their row comes after the scores.
  r.Site.PSError = "other";
  CompareReport last = compare(l, r);
  EXPECT_EQ(last.Rows[0].URL, "");
  EXPECT_EQ(rowsOf(last).back(), "pagespeed_changed  [error] ' quota ' -> 'other' medium");
}

// Three pages give one entry: a and a/ share a form, under which the later page with 404 replaces
// the first, and the page without an address is left out.
TEST(Compare, PageMapKeepsTheLastPageOfAForm) {
  std::vector<PageResult> pages = {page("https://s.test/a", 200), page("https://s.test/a/", 404), page("", 500)};
  auto m = pageMapByNorm(pages);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.at("https://s.test/a")->Status, 404);
}

TEST(Compare, CrawlFilesUseTheirOwnPagesIssuesAndSiteInfo) {
  CrawlFile l, r;
  l.BaseURL = "https://s.test";
  l.Internal = {page("https://s.test/a")};
  r.Internal = {page("https://s.test/a", 500)};
  r.External = {page("https://out.test/", 404)};  // outside rows take no part
  r.Issues = {issue("http_5xx", {"https://s.test/a"})};
  r.SiteInfo.BaseURL = "https://site.test";
  // The left side leaves this score at 0, so the row reads '0' -> '80' and carries the right
  // side's site address.
  r.SiteInfo.PSSEO = 80;
  // The paths come back in the report in full, folder included.
  CompareReport rep = compareCrawlFiles("/audits/old.kscrawl.json", "/audits/new.kscrawl.json", l, r);
  EXPECT_EQ(rowsOf(rep), (std::vector<std::string>{
                             "status_changed https://s.test/a [status] '200' -> '500' critical",
                             "issue_appeared https://s.test/a [http_5xx] '' -> '' high",
                             "pagespeed_changed https://site.test [seo] '0' -> '80' medium",
                         }));
  EXPECT_EQ(rep.LeftFile, "/audits/old.kscrawl.json");
  EXPECT_EQ(rep.LeftBaseURL, "https://s.test");
  // This form takes the whole crawl file and must give the same kind of pairs as the one that
  // takes an issue list.
  EXPECT_EQ(pageIssueSet(r), (std::set<std::string>{"http_5xx|https://s.test/a"}));
}

}  // namespace
}  // namespace zv
