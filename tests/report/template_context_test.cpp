// The render context: display conditions, the issue test, variables and duplicate grouping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/template_context.h"
#include "report_fixture.h"

namespace zv {
namespace {

using testing::issue;
using testing::page;

// Starts from a site whose robots.txt and sitemap are in order, so that these two add no issue of
// their own. Tests that need them broken change the flags afterwards.
AuditReport reportWith(std::vector<IssueRecord> issues, std::vector<PageResult> rows = {}) {
  AuditReport r;
  r.SiteURL = "https://a.example/";
  r.RobotsExists = true;
  r.RobotsOK = true;
  r.SitemapOK = true;
  r.Issues = std::move(issues);
  r.Rows = std::move(rows);
  return r;
}

TEST(TemplateContext, DisplayConditions) {
  // The two records give issue_count 2, one high and one low. The hreflang record has just a blank
  // URL, which makes its list count as empty even though the record exists.
  AuditReport r = reportWith({issue("canonical_loop", "high", "Canonical Loop", 2, {"https://a.example/x"}),
                              issue("hreflang_invalid_language", "low", "Invalid", 1, {"  "})},
                             {page("https://a.example/", 404)});
  // Only the mobile score is set. The desktop score stays 0, which the conditions below read as
  // not measured.
  r.SiteInfo.PSMobilePerformance = 45;
  r.External.push_back(page("https://b.example/"));
  struct Case {
    std::string condition;
    bool shown;
  };
  // Both comparisons are strict: issue_count is 2, so "count_gt" holds for 1 and fails for 2, and
  // a score of 45 is not below 45 but is below 4.6e1, which is 46. A limit that cannot be read
  // becomes 0, so "abc" still shows the block when the count is above zero. An unknown counter is
  // 0 and passes only a negative limit. The keywords match case exactly.
  const Case cases[] = {
      {"", true},
      {"always", true},
      {"  always \t", true},
      {"Always", false},
      {"sometimes", false},
      {"issue_exists:canonical_loop", true},
      {"issue_exists: canonical_loop ", true},  // the issue test trims the name
      {"issue_exists:canonical", true},         // by prefix "canonical_"
      {"issue_exists:canon", false},
      {"issue_exists:robots", false},
      {"Issue_exists:canonical_loop", false},
      {"count_gt:issue_count:1", true},
      {"count_gt:issue_count:2", false},
      {"count_gt:broken_links_count:0", true},
      {"count_gt:issue_count", false},         // one part
      {"count_gt:issue_count:1:2", false},     // three parts
      {"count_gt:issue_count:abc", true},      // not a number: 0
      {"count_gt:no_such_count:abc", false},
      {"count_gt:no_such_count:-1", true},
      {"count_gt:issue_count:+1", true},
      {"count_gt:issue_count:99999999999999999999", true},  // out of range: 0
      {"count_gt:issue_count:1.5", true},                   // not a whole number: 0
      {"count_gt:high_count:0", true},
      {"count_gt:low_count:0", true},
      {"count_gt:medium_count:0", false},
      {"score_lt:pagespeed_mobile:90", true},
      {"score_lt:pagespeed_mobile:45", false},
      {"score_lt:pagespeed_mobile:45.5", true},
      {"score_lt:pagespeed_mobile:4.6e1", true},
      {"score_lt:pagespeed_mobile:inf", false},
      {"score_lt:pagespeed_mobile:1e999", false},  // out of range: 0
      {"score_lt:pagespeed_desktop:90", false},    // not measured: 0
      {"score_lt:unique_percent:90", false},        // "0.0" when not measured
      {"score_lt:site_url:90", false},
      {"score_lt:pagespeed_mobile", false},
      {"score_lt:pagespeed_mobile:90:1", false},
      {"list_not_empty:issues", true},
      {"list_not_empty:external_urls", true},
      {"list_not_empty:hreflang_issues", false},  // its only URL is blank
      {"list_not_empty:no_such_list", false},
  };
  // One context serves all the cases, so evaluating one condition must not affect the next.
  reportTemplateContext ctx(r);
  for (const Case& c : cases) EXPECT_EQ(ctx.showBlock(c.condition), c.shown) << '"' << c.condition << '"';

  // Mobile score edges for the PageSpeed limit of 90, and uniqueness.
  for (int64_t score : {0, 1, 89, 90, 100}) {
    AuditReport s = reportWith({});
    s.SiteInfo.PSMobilePerformance = score;
    // Without this flag the percentage would count as not measured whatever its value.
    s.SiteInfo.UniqueChecked = true;
    s.SiteInfo.UniquePercent = static_cast<double>(score);
    reportTemplateContext c(s);
    // Zero is left out of the low range because the score condition takes it as "no measurement".
    const bool low = score >= 1 && score <= 89;
    EXPECT_EQ(c.showBlock("score_lt:pagespeed_mobile:90"), low) << score;
    EXPECT_EQ(c.showBlock("score_lt:unique_percent:90"), low) << score;
    // This field treats 0 differently: a completed check with 0 percent does need fixing, while
    // the score condition above stays false for the same report.
    EXPECT_EQ(c.uniquenessNeedsFix, score < 90) << score;
  }

  // A report with no records must give an empty issue list, the opposite of the first report.
  AuditReport empty = reportWith({});
  EXPECT_FALSE(reportTemplateContext(empty).showBlock("list_not_empty:issues"));
  // Spaces around a real address do not make it blank, unlike the URL of two spaces used above.
  AuditReport withHreflang = reportWith({issue("hreflang_missing_x_default", "low", "X", 1, {" https://a.example/en "})});
  EXPECT_TRUE(reportTemplateContext(withHreflang).showBlock("list_not_empty:hreflang_issues"));
}

TEST(TemplateContext, IssueTest) {
  // Each row sets the report's state through flags, scores and error text, and adds one record for
  // each code.
  struct Case {
    const char* name;
    bool robotsOK, sitemapOK;
    int64_t mobile, desktop;
    const char* psError;
    std::vector<std::string> codes;
    bool exists;
  };
  // "robots" and "sitemap" follow their flags alone, so a record with a matching code changes
  // nothing. "pagespeed" holds for a low measured score, a non-blank error or a matching code.
  // Other names match a code that is equal or goes on with an underscore: "duplicate_title"
  // accepts "duplicate_title_group" but not "duplicate_titles".
  const Case cases[] = {
      {"robots", false, true, 0, 0, "", {}, true},
      {"robots", true, true, 0, 0, "", {"robots"}, false},  // RobotsOK alone decides
      {" robots ", false, true, 0, 0, "", {}, true},
      {"sitemap", true, false, 0, 0, "", {}, true},
      {"sitemap", true, true, 0, 0, "", {"sitemap_url_non_200"}, false},
      {"pagespeed", true, true, 0, 45, "", {}, true},
      {"pagespeed", true, true, 0, 0, "timeout", {}, true},
      {"pagespeed", true, true, 0, 0, "  ", {}, false},
      {"pagespeed", true, true, 90, 95, "", {}, false},
      {"pagespeed", true, true, 90, 95, "", {"pagespeed_low_mobile"}, true},
      {"duplicate_title", true, true, 0, 0, "", {"duplicate_title"}, true},
      {"duplicate_title", true, true, 0, 0, "", {"duplicate_title_group"}, true},
      {"duplicate_title", true, true, 0, 0, "", {"duplicate_titles"}, false},
      {"canonical", true, true, 0, 0, "", {"canonical_loop"}, true},
      {"canonical", true, true, 0, 0, "", {"canonicalx"}, false},
      {"missing", true, true, 0, 0, "", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<IssueRecord> issues;
    for (const auto& code : c.codes) issues.push_back(issue(code, "low", "T", 1));
    AuditReport r = reportWith(issues);
    // The flags are set after reportWith, which has turned both of them on.
    r.RobotsOK = c.robotsOK;
    r.SitemapOK = c.sitemapOK;
    r.SiteInfo.PSMobilePerformance = c.mobile;
    r.SiteInfo.PSPerformance = c.desktop;
    r.SiteInfo.PSError = c.psError;
    // The context is a temporary built from r, so the flags, scores and error must all be in place
    // before this line.
    EXPECT_EQ(reportTemplateContext(r).issueExists(c.name), c.exists) << c.name << " " << ::testing::PrintToString(c.codes);
  }
}

TEST(TemplateContext, CountsAndGroups) {
  // The statuses are 200, 200, 301, 404, 0, 503, 199 and 600. Four of them, 301, 404, 0 and 503,
  // have a status section; 199 and 600 lie just outside the ranges and must not be counted.
  std::vector<PageResult> rows = {
      page("https://a.example/1"), page("https://a.example/2"), page("https://a.example/3", 301),
      page("https://a.example/4", 404), page("https://a.example/5", 0), page("https://a.example/6", 503),
      page("https://a.example/7", 199), page("https://a.example/8", 600),
  };
  // The three titles test how values are compared: outer spaces are ignored, but case is not.
  rows[0].Title = "Один";
  rows[1].Title = "  Один ";
  rows[2].Title = "один";
  rows[0].Desc = "   ";  // 200 with a blank description counts
  rows[3].Desc = "";
  rows[2].Desc = "";      // 301 without description does not
  rows[1].Desc = "Описание";
  // This page gave no answer, yet its description still forms a pair with that of row 1.
  // Duplicates are not limited to pages answered with 200.
  rows[4].Desc = "Описание";
  // A 200 file that is no HTML page (an archive) lacks no description.
  rows.push_back(page("https://a.example/9.txt.gz"));
  rows.back().ContentType = "application/gzip";
  // Each count is different, so a wrong sum shows which record was taken by mistake. The 100
  // belongs to a code that has "sitemap_" in the middle and would stand out at once in the sitemap
  // total.
  std::vector<IssueRecord> issues = {
      issue("redirect_redirect_chain", "medium", "Chain", 4), issue("redirect_redirect_chain", "medium", "Chain", 9),
      issue("canonical_a", "High", "A", 5),        issue("canonical_b", "high", "B", 6),
      issue("hreflang_a", "info", "H", 7),         issue("sitemap_x", "low", "S", 8),
      issue("x_sitemap_y", "low", "S", 100),
  };
  AuditReport r = reportWith(issues, rows);
  // The outer spaces and extra slashes must shrink to a single closing slash, or the robots and
  // sitemap addresses built from it would be malformed.
  r.SiteURL = "  https://a.example///  ";
  reportTemplateContext ctx(r);

  // Of the pages without a description, only the one that is an HTML page answered with 200 is
  // listed.
  EXPECT_EQ(ctx.noDescURLs, (URLList{"https://a.example/1"}));
  EXPECT_EQ(ctx.noDesc, 1);
  EXPECT_EQ(ctx.titleDupes, 2);  // " Один " joins "Один"; "один" stays apart
  EXPECT_EQ(ctx.descDupes, 2);
  EXPECT_EQ(ctx.errGroups.size(), 4u);
  EXPECT_EQ(ctx.count("http_status_issue_count"), 4);
  EXPECT_EQ(ctx.count("broken_links_count"), 2);
  EXPECT_EQ(ctx.count("redirect_chains_count"), 4);  // the first record's count
  EXPECT_EQ(ctx.issuesByCode.at("redirect_redirect_chain")->Count, 9);  // the last record wins
  // The two canonical records add up: 5 + 6 = 11.
  EXPECT_EQ(ctx.count("canonical_issues_count"), 11);
  EXPECT_EQ(ctx.count("hreflang_issues_count"), 7);
  // Only the code that starts with "sitemap_" counts, giving 8 and not 108.
  EXPECT_EQ(ctx.count("sitemap_issues_count"), 8);
  // This is the 1 page without a description plus the 2 that share one.
  EXPECT_EQ(ctx.count("description_problem_count"), 3);
  // Severity names are counted exactly as written, so "High" and "high" are two counters with one
  // record each.
  EXPECT_EQ(ctx.count("high_count"), 1);
  EXPECT_EQ(ctx.count("High_count"), 1);
  EXPECT_EQ(ctx.count("low_count"), 2);
  // This is the number of records, not the sum of their counts.
  EXPECT_EQ(ctx.count("issue_count"), 7);
  EXPECT_EQ(ctx.var("site_url"), "https://a.example/");
  EXPECT_EQ(ctx.var("robots_url"), "https://a.example/robots.txt");
  EXPECT_EQ(ctx.var("sitemap_url"), "https://a.example/sitemap.xml");
  // A uniqueness check that was not run still has a printable value, so texts using the variable
  // show a number.
  EXPECT_EQ(ctx.var("unique_percent"), "0.0");

  AuditReport none;
  none.SiteInfo.UniqueChecked = true;
  // The value is rounded to one decimal when printed, so 87.46 becomes 87.5.
  none.SiteInfo.UniquePercent = 87.46;
  none.SiteInfo.Title = "  Сайт  ";
  reportTemplateContext placeholder(none);
  // With no site address the variables fall back to an example address, and the robots and sitemap
  // addresses are built from it as well.
  EXPECT_EQ(placeholder.var("site_url"), "https://example.com/");
  EXPECT_EQ(placeholder.var("robots_url"), "https://example.com/robots.txt");
  EXPECT_EQ(placeholder.var("unique_percent"), "87.5");
  // The title is kept with its spaces, unlike the site address and the analysis date.
  EXPECT_EQ(placeholder.var("site_title"), "  Сайт  ");
  // No analysis date is set in this report, so today's local date takes its place.
  EXPECT_EQ(placeholder.var("audit_date"), todayLocalDate());
  // This number has to be changed together with the set of variables whenever one is added or
  // removed.
  EXPECT_EQ(placeholder.vars.size(), 16u);
}

TEST(TemplateContext, VariableReplacement) {
  AuditReport r = reportWith({issue("a", "critical", "A", 1), issue("b", "high", "B", 1)});
  // The spaces are removed before the date is used, as the audit_date case shows.
  r.SiteInfo.AnalysisDate = " 15.12.2026 ";
  r.SiteInfo.Title = "Сайт {{issue_count}}";
  reportTemplateContext ctx(r);
  struct Case {
    std::string in, out;
  };
  // A placeholder must match to the letter: inner spaces, capitals, an unknown name or a missing
  // closing brace leave the text as it is. Text outside the placeholders keeps its own spaces and
  // line breaks, and a variable used twice is replaced twice.
  const Case cases[] = {
      {"{{site_url}}", "https://a.example/"},
      {"Сайт {{site_url}} и {{site_url}}", "Сайт https://a.example/ и https://a.example/"},
      {"{{ site_url }}", "{{ site_url }}"},
      {"{{unknown}} {{SITE_URL}}", "{{unknown}} {{SITE_URL}}"},
      {"{{audit_date}}", "15.12.2026"},
      {"{{issue_count}}/{{critical_count}}/{{high_count}}", "2/1/1"},
      {"  строка\nвторая  ", "  строка\nвторая  "},
      {"{{site_url", "{{site_url"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctx.replaceVars(c.in), c.out) << c.in;
  // The order of replacement is ours; a value holding a placeholder is replaced or left whole.
  const std::string title = ctx.replaceVars("{{site_title}}");
  EXPECT_TRUE(title == "Сайт 2" || title == "Сайт {{issue_count}}") << title;
}

TEST(TemplateContext, DuplicateGrouping) {
  ValueURLs values;
  // The values arrive mixed on purpose: b gets two URLs, a three, c one and d two. The order in
  // which they are first seen is b, a, c, d.
  values.add("b", "u1");
  values.add("a", "u2");
  values.add("b", "u3");
  values.add("c", "u4");
  values.add("a", "u5");
  values.add("a", "u6");
  values.add("d", "u7");
  values.add("d", "u8");
  DuplicateGrouping g = duplicateGroups(values);
  // The total counts the URLs inside groups, 3 + 2 + 2 = 7. The value c has one URL and adds
  // nothing.
  EXPECT_EQ(g.total, 7);
  ASSERT_EQ(g.groups.size(), 3u);
  // The largest group comes first although b was added before a.
  EXPECT_EQ(g.groups[0].key, "a");
  // Inside a group the URLs keep the order in which they were added.
  EXPECT_EQ(g.groups[0].urls, (URLList{"u2", "u5", "u6"}));
  EXPECT_EQ(g.groups[1].key, "b");  // equal sizes in the order first seen
  EXPECT_EQ(g.groups[2].key, "d");
  EXPECT_EQ(duplicateGroups(ValueURLs{}).total, 0);
  ValueURLs single;
  // A value with a single URL is no duplicate, so no group is made.
  single.add("x", "u");
  EXPECT_TRUE(duplicateGroups(single).groups.empty());

  // The URLs overlap, carry spaces and include an empty one. The result must be trimmed, free of
  // blanks, without repeats and sorted, and must skip the canonical record.
  std::vector<IssueRecord> issues = {issue("hreflang_a", "low", "A", 2, {" https://b/ ", "https://a/"}),
                                     issue("canonical_x", "low", "C", 1, {"https://z/"}),
                                     issue("hreflang_b", "low", "B", 2, {"", "https://a/", "https://c/"})};
  EXPECT_EQ(issueURLsByPrefix(issues, "hreflang_"), (std::vector<std::string>{"https://a/", "https://b/", "https://c/"}));
}

}  // namespace
}  // namespace zv
