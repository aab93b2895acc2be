/*
 * Checks the conclusions drawn from a finished crawl: what kind of site it is, whether indexing is
 * blocked, how much of the sitemap was crawled and how the render attempts went. The tests build
 * page rows by hand, pass them with a SiteInfo to one of the diagnostics functions and read the
 * results back from that SiteInfo. No network or browser is involved. Message texts are compared
 * in full, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler/crawl_quality.h"
#include "crawler/site_profile.h"

using namespace zv;

namespace {

// Without a trailing slash, because page() appends paths that begin with one.
const std::string kBase = "https://example.com";

PageResult page(const std::string& path, int64_t status = 200, const std::string& type = "text/html; charset=utf-8") {
  PageResult p;
  p.URL = kBase + path;
  p.Status = status;
  p.ContentType = type;
  return p;
}

// A home page that looks like an app shell. The word count is set by hand and not derived from the
// HTML, so a case can pair any count with the same markup. The upper-case tag and the unquoted src
// make the script check work without regard to case or quotes.
PageResult shellPage(int64_t words, bool scriptTag = true, const char* marker = "<div id=\"root\"></div>") {
  PageResult p = page("/");
  p.SourceHTML = std::string("<html><body>") + marker + (scriptTag ? "<SCRIPT src=/app.js></script>" : "") +
                 "</body></html>";
  p.WordCount = words;
  return p;
}

SiteInfo freshSite() {
  SiteInfo s;
  s.BaseURL = kBase;
  return s;
}

}  // namespace

// One valid HTML page makes a site landing-like. It also counts as an app when it has an app
// marker, scripts, and either little text or script-only links: 50 words are enough alone, 200
// words need the links. Both flags can therefore be set together.
TEST(SiteProfileTest, Profiles) {
  struct Case {
    const char* name;
    std::vector<PageResult> rows;
    int64_t siteScripts;
    std::string profile;
    bool landing, spa;
  };
  PageResult withLinks = shellPage(200);
  // Four entries but two routes: the repeated /a and the address on another host add to the link
  // count and not to the route count.
  withLinks.JSOnlyLinks = {kBase + "/a", kBase + "/b", kBase + "/a", "https://other.example/x"};
  // Has a marker but no script tag, so whether it is an app depends on the site's script count: 0
  // gives a landing page, 2 an app.
  PageResult appNoScript = shellPage(50, false, "<main id='app'></main>");
  PageResult noType = page("/", 200, "");
  PageResult redirect = page("/", 301);
  PageResult missing = page("/x", 404);
  PageResult pdf = page("/doc.pdf", 200, "application/pdf");
  const std::vector<Case> cases = {
      {"app shell with 50 words", {shellPage(50)}, 0, "spa_single_page", true, true},
      {"200 words, no script-only links", {shellPage(200)}, 0, "landing_single_page", true, false},
      {"200 words with script-only links", {withLinks}, 0, "spa_single_page", true, true},
      {"app marker without scripts", {appNoScript}, 0, "landing_single_page", true, false},
      {"app marker, scripts counted on the start page", {appNoScript}, 2, "spa_single_page", true, true},
      {"two HTML pages", {shellPage(10), page("/about")}, 0, "multi_page", false, false},
      {"page without content type is HTML", {noType, page("/b")}, 0, "multi_page", false, false},
      {"one HTML page among other answers", {redirect, missing, pdf, page("/only")}, 0,
       "landing_single_page", true, false},
      {"only redirects and 404s", {redirect, missing}, 0, "", false, false},
      {"no rows", {}, 0, "", false, false},
  };
  for (const Case& c : cases) {
    SiteInfo s = freshSite();
    // Set before the call, because the diagnostics read it as the start page's script count.
    s.IntScripts = c.siteScripts;
    applyCrawlDiagnostics(&s, c.rows, false, "");
    EXPECT_EQ(s.SiteProfile, c.profile) << c.name;
    EXPECT_EQ(s.LandingLike, c.landing) << c.name;
    EXPECT_EQ(s.SPADetected, c.spa) << c.name;
    if (c.profile.empty()) {
      EXPECT_EQ(s.SiteProfileReason,
                "No HTML page returned a valid response, so the site type cannot be classified.");
    }
  }
  SiteInfo s = freshSite();
  applyCrawlDiagnostics(&s, {withLinks}, false, "");
  EXPECT_EQ(s.JSOnlyLinkCount, 4);
  EXPECT_EQ(s.JSRouteCount, 2);
  EXPECT_EQ(s.SiteProfileReason,
            "Only one indexable HTML document was found, and the page looks like a JavaScript app shell. "
            "Static crawl can see it as a one-page landing unless routes are server-rendered, prerendered, "
            "or exposed in XML sitemap.");
  // The same SiteInfo is passed again, so each call must replace the reason left by the one
  // before.
  applyCrawlDiagnostics(&s, {page("/")}, false, "");
  EXPECT_EQ(s.SiteProfileReason,
            "Only one HTML page was found during the crawl. Landing pages can rank for narrow intent, but "
            "broad SEO growth usually needs indexable supporting pages.");
  applyCrawlDiagnostics(&s, {page("/"), page("/a")}, false, "");
  EXPECT_EQ(s.SiteProfileReason,
            "Multiple HTML pages were discovered and can be audited as a multi-page website.");
}

TEST(SiteProfileTest, HomeRowIsFoundByBaseURL) {
  PageResult first = page("/landing");
  first.Indexed = "yes";
  PageResult home = page("/");
  home.Indexed = "no";
  std::vector<PageResult> rows = {first, home};
  // The result points into the caller's vector, so addresses are compared, and it lasts no longer
  // than that vector's elements stay in place.
  EXPECT_EQ(findHomeRow(rows, kBase), &rows[1]);
  EXPECT_EQ(findHomeRow(rows, kBase + "///"), &rows[1]);
  // With no base address to compare, the first row serves as home; a base that matches no row
  // gives null.
  EXPECT_EQ(findHomeRow(rows, ""), &rows[0]);
  EXPECT_EQ(findHomeRow(rows, "https://other.example"), nullptr);

  // The home row, not the first row, decides the noindex reason and the shell test.
  PageResult shell = shellPage(20);
  shell.Indexed = "no";
  PageResult plain = page("/about");
  plain.Status = 404;
  SiteInfo s = freshSite();
  // The first row is a 404 without noindex, so both expected results can only come from the second
  // row, whose URL is the home page.
  applyCrawlDiagnostics(&s, {plain, shell}, false, "");
  EXPECT_TRUE(s.IndexingBlocked);
  EXPECT_EQ(s.SiteProfile, "spa_single_page");
}

TEST(CrawlDiagnosticsTest, IndexingBlocks) {
  const std::string blockAll = "User-agent: *\nDisallow: /\n";
  PageResult home = page("/");
  home.Indexed = "no";

  SiteInfo both = freshSite();
  applyCrawlDiagnostics(&both, {home}, true, blockAll);
  EXPECT_TRUE(both.RobotsBlocksAll);
  EXPECT_TRUE(both.IndexingBlocked);
  // The order is part of the result: the homepage reason comes before the robots.txt one.
  EXPECT_EQ(both.IndexingBlockReason,
            (std::vector<std::string>{"Homepage has noindex via meta robots or X-Robots-Tag",
                                      "robots.txt contains User-agent: * with Disallow: /"}));

  SiteInfo notFound = freshSite();
  // The flag says that robots.txt was not found, so the blocking text passed with it must be
  // ignored.
  applyCrawlDiagnostics(&notFound, {page("/")}, false, blockAll);
  EXPECT_FALSE(notFound.RobotsBlocksAll);
  EXPECT_FALSE(notFound.IndexingBlocked);
  EXPECT_TRUE(notFound.IndexingBlockReason.empty());

  SiteInfo robotsOnly = freshSite();
  applyCrawlDiagnostics(&robotsOnly, {}, true, "User-agent: *\nDisallow: /*\n");
  EXPECT_EQ(robotsOnly.IndexingBlockReason,
            std::vector<std::string>{"robots.txt contains User-agent: * with Disallow: /"});

  applyCrawlDiagnostics(nullptr, {home}, true, blockAll);  // no site information: nothing
}

TEST(CrawlDiagnosticsTest, Coverage) {
  std::vector<std::string> sitemap;
  for (int i = 0; i < 10; i++) sitemap.push_back(kBase + "/p" + std::to_string(i));
  std::vector<PageResult> rows;
  for (int i = 0; i < 7; i++) {
    // Comparison form: case of the host, a trailing slash and the status do not matter.
    PageResult p = page("/p" + std::to_string(i) + (i % 2 ? "/" : ""), i == 3 ? 404 : 200);
    // Scheme and host in upper case and a fragment still match the sitemap's /p0.
    if (i == 0) p.URL = "HTTPS://EXAMPLE.COM/p0#top";
    rows.push_back(p);
  }
  SitemapDiscoveryMetadata complete;
  complete.DocumentsParsed = 1;
  SiteInfo s = freshSite();
  // Rows /p0 to /p6 match 7 of 10 addresses, the 404 of /p3 included, since coverage asks whether
  // a page was fetched and not how it answered.
  applyCrawlCoverage(&s, rows, sitemap, complete);
  EXPECT_EQ(s.SitemapDiscovery, complete);
  EXPECT_EQ(s.CrawlCoverageExpected, 10);
  EXPECT_EQ(s.CrawlCoverageCrawled, 7);
  EXPECT_EQ(s.CrawlCoverageMissing, 3);
  EXPECT_DOUBLE_EQ(s.CrawlCoveragePercent, 70);
  EXPECT_TRUE(s.CrawlCoverageIncomplete);
  EXPECT_EQ(s.CrawlCoverageMessage,
            "Only 7 of 10 sitemap URLs were crawled; 3 URLs are missing from the audit.");

  SitemapDiscoveryMetadata partial;
  partial.Partial = true;
  SiteInfo p = freshSite();
  applyCrawlCoverage(&p, rows, sitemap, partial);
  EXPECT_EQ(p.CrawlCoverageMessage,
            "Sitemap discovery was partial and 3 of 10 known sitemap URLs were not crawled.");

  SiteInfo allCrawled = freshSite();
  // /p1 and /p1/ are one address, so 2 are expected and both were crawled. The message then comes
  // from the partial discovery alone.
  applyCrawlCoverage(&allCrawled, rows, {kBase + "/p1", kBase + "/p1/", kBase + "/p2"}, partial);
  EXPECT_EQ(allCrawled.CrawlCoverageExpected, 2);
  EXPECT_DOUBLE_EQ(allCrawled.CrawlCoveragePercent, 100);
  EXPECT_FALSE(allCrawled.CrawlCoverageIncomplete);
  EXPECT_EQ(allCrawled.CrawlCoverageMessage,
            "Sitemap discovery reached an error or safety limit; the known URL set may be incomplete.");

  SiteInfo third = freshSite();
  applyCrawlCoverage(&third, rows, {kBase + "/p1", kBase + "/p2", kBase + "/zz"}, complete);
  // Two of three addresses were crawled, and the share must not be rounded to 67 or 66.7.
  EXPECT_NEAR(third.CrawlCoveragePercent, 200.0 / 3.0, 1e-12);  // unrounded

  SiteInfo other = freshSite();
  // An address on another host is not expected, which leaves a total of 0; the percentage must
  // then be 0 and not the result of a division by zero.
  applyCrawlCoverage(&other, rows, {"https://other.example/a"}, complete);
  EXPECT_EQ(other.CrawlCoverageExpected, 0);
  EXPECT_EQ(other.CrawlCoveragePercent, 0);
  EXPECT_TRUE(other.CrawlCoverageMessage.empty());
  SiteInfo otherPartial = freshSite();
  applyCrawlCoverage(&otherPartial, rows, {"https://other.example/a"}, partial);
  EXPECT_EQ(otherPartial.CrawlCoverageMessage,
            "Sitemap discovery reached an error or safety limit; the known URL set may be incomplete.");
}

// A crawl's worth of addresses, compared in many pieces: the forms of the same address in other
// pieces count once, and the sitemap's outside addresses not at all.
TEST(CrawlDiagnosticsTest, CoverageOfManyAddresses) {
  std::vector<std::string> sitemap;
  std::vector<PageResult> rows;
  for (int i = 0; i < 5000; i++) {
    sitemap.push_back(kBase + "/p" + std::to_string(i));
    // Every tenth address is left out, which gives 4500 rows, two thirds of them with a trailing
    // slash.
    if (i % 10 != 0) rows.push_back(page("/p" + std::to_string(i) + (i % 3 ? "/" : "")));  // 500 missing
  }
  // Adds 1250 addresses again in another form; the expected total must stay 5000.
  for (int i = 0; i < 5000; i += 4) sitemap.push_back("HTTPS://EXAMPLE.COM/p" + std::to_string(i) + "/");
  for (int i = 0; i < 2000; i++) sitemap.push_back("https://other.example/p" + std::to_string(i));
  // Of these 429 rows, those whose number is a multiple of 70, from 0 to 2940, are addresses left
  // out above. That makes 43 new ones, so 5000 - 4543 = 457 are missing.
  for (int i = 0; i < 3000; i += 7) rows.push_back(page("/p" + std::to_string(i) + "#again"));
  SitemapDiscoveryMetadata complete;
  SiteInfo s = freshSite();
  applyCrawlCoverage(&s, rows, sitemap, complete);
  EXPECT_EQ(s.CrawlCoverageExpected, 5000);
  EXPECT_EQ(s.CrawlCoverageCrawled, 4500 + 43);  // 43 of the others crawled with a fragment
  EXPECT_EQ(s.CrawlCoverageMissing, 457);
}

TEST(CrawlDiagnosticsTest, RenderCounters) {
  auto outcome = [](const char* reason, bool automatic) {
    RenderOutcome o;
    o.Reason = reason;
    o.Automatic = automatic;
    return o;
  };
  SiteInfo s = freshSite();
  // Every outcome counts as an attempt, a skipped one too. The warning names each reason once,
  // although "error" occurs twice.
  applyRenderDiagnostics(&s, {outcome("error", true), outcome("skipped_budget", true), outcome("error", true)});
  EXPECT_EQ(s.RenderFallbackAttempts, 3);
  EXPECT_EQ(s.RenderFallbackSuccesses, 0);
  EXPECT_EQ(s.RenderFallbackSkipped, 1);
  EXPECT_EQ(s.RenderFallbackWarning,
            "JavaScript fallback did not complete for every detected app-shell page: error, skipped_budget.");

  SiteInfo manual = freshSite();
  // "unavailable" and "stopped" count as skipped, "error" does not. There is no warning, because
  // the failures were manual requests and the one automatic render succeeded.
  applyRenderDiagnostics(&manual, {outcome("error", false), outcome("unavailable", false),
                                   outcome("success", true), outcome("stopped", false)});
  EXPECT_EQ(manual.RenderFallbackAttempts, 4);
  EXPECT_EQ(manual.RenderFallbackSuccesses, 1);
  EXPECT_EQ(manual.RenderFallbackSkipped, 2);
  EXPECT_TRUE(manual.RenderFallbackWarning.empty());

  SiteInfo none = freshSite();
  applyRenderDiagnostics(&none, {});
  EXPECT_EQ(none.RenderFallbackAttempts, 0);
  EXPECT_TRUE(none.RenderFallbackWarning.empty());
}
