// The issue library built from site information, pages and the diagnostic tables.

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/crawl_builders.h"
#include "analysis/issue_catalog.h"
#include "analysis/issues_library.h"
#include "base/strfmt.h"
#include "state/state.h"
#include "state/types_json.h"

namespace zv {
namespace {

using testing::page;

// The pointer leads into lib, so it is valid only until that vector is reassigned or destroyed;
// null means that the code is absent. A call on a temporary library is fine only within the same
// expression.
const IssueRecord* find(const std::vector<IssueRecord>& lib, const std::string& code) {
  for (const IssueRecord& r : lib) {
    if (r.Code == code) return &r;
  }
  return nullptr;
}

// A site with robots.txt and a sitemap, so that only page findings show.
SiteInfo cleanSite(const std::string& base = "https://s.test") {
  SiteInfo s;
  s.BaseURL = base;
  s.RobotsExists = true;
  s.SitemapExists = true;
  // The count must not be zero: SiteLevelCodes sets it to 0 on a site whose sitemap exists and
  // then expects the sitemap code.
  s.SitemapCount = 3;
  return s;
}

// An HTTPS page that gives no security finding and no content finding.
PageResult goodPage(const std::string& url, const std::string& title = "") {
  PageResult p = page(url);
  // The URL in the default title and in the description makes them unique per page, so no
  // duplicate group forms by accident. Tests that want duplicates pass a title of their own.
  p.Title = title.empty() ? "Title of " + url : title;
  p.Desc = "Description of " + url;
  // An H1 equal to the title rules out title_h1_mismatch. It is copied once, so a test that
  // changes the title later has to see to the H1 as well.
  p.H1 = p.Title;
  p.WordCount = 400;
  p.HSTS = "max-age=1";
  p.CSP = "default-src 'self'";
  p.XFrame = "DENY";
  p.XContent = "nosniff";
  p.Referrer = "no-referrer";
  return p;
}

// The four empty lists are the redirect, canonical, hreflang and sitemap tables, in that order;
// findings then come from the site and the pages alone.
std::vector<IssueRecord> build(const std::vector<PageResult>& pages, const SiteInfo& site = cleanSite()) {
  return buildIssuesLibrary(site, pages, {}, {}, {}, {});
}

// Keeps the order of the library, so comparing with a literal list checks the sorting as well as
// the set of codes.
std::vector<std::string> codesOf(const std::vector<IssueRecord>& lib) {
  std::vector<std::string> out;
  for (const IssueRecord& r : lib) out.push_back(r.Code);
  return out;
}

TEST(IssuesLibrary, SiteWithoutRobotsAndSitemap) {
  auto lib = buildIssuesLibrary(SiteInfo{}, {}, {}, {}, {}, {});
  EXPECT_EQ(codesOf(lib), (std::vector<std::string>{"robots", "sitemap"}));
  const IssueRecord* robots = find(lib, "robots");
  ASSERT_NE(robots, nullptr);
  // The site has no base URL here, so the literal "site" stands in as the affected URL. The page
  // speed and uniqueness codes have no such fallback, as PageSpeedAndUniqueness shows.
  EXPECT_EQ(robots->URLs, (std::vector<std::string>{"site"}));
  EXPECT_EQ(robots->Count, 1);
  const IssueMeta meta = issueMeta("robots");
  EXPECT_EQ(robots->Severity, meta.Severity);
  EXPECT_EQ(robots->Title, meta.Title);
  EXPECT_EQ(robots->Source, meta.Source);
  EXPECT_EQ(robots->ReportText, meta.Title + " — проверка относится ко всему сайту. " + meta.HowToFix);
  EXPECT_EQ(robots->Evidence["scope"], "site");
  EXPECT_EQ(robots->Evidence["affected_url_count"], 1);
  EXPECT_EQ(robots->Evidence["sample_urls"], nlohmann::json::array({"site"}));
  EXPECT_TRUE(robots->Data.empty() || robots->Data.is_null());
}

TEST(IssuesLibrary, SiteLevelCodes) {
  SiteInfo s = cleanSite("  https://s.test  ");
  // robots.txt exists on this site, so it is the recorded bad line that brings the robots code.
  s.RobotsIssues = {"bad line"};
  s.SitemapCount = 0;
  s.SitemapDiscovery.Partial = true;
  s.RenderFallbackWarning = " renders failed ";
  s.IndexingBlocked = true;
  s.SiteProfile = "spa_single_page";
  auto lib = build({}, s);
  EXPECT_EQ(codesOf(lib), (std::vector<std::string>{"site_closed_indexing", "js_render_incomplete", "robots",
                                                     "sitemap_discovery_partial", "sitemap"}));
  // The blanks around the base URL are trimmed before it is filed as the affected URL.
  EXPECT_EQ(find(lib, "robots")->URLs, (std::vector<std::string>{"https://s.test"}));

  s = cleanSite();
  s.SiteProfile = "landing_single_page";
  EXPECT_EQ(codesOf(build({}, s)), (std::vector<std::string>{"landing_single_page"}));
  // The profile is still landing_single_page, but an incomplete crawl cannot prove that the site
  // has one page, so the coverage code must replace the landing code instead of joining it.
  s.CrawlCoverageIncomplete = true;
  EXPECT_EQ(codesOf(build({}, s)), (std::vector<std::string>{"crawl_coverage_incomplete"}));
}

TEST(IssuesLibrary, StatusCodes) {
  struct Case {
    int64_t status;
    const char* code;
  };
  // The rows sit where the groups meet: 401 and 403 share a code, 404 and 410 share another, 402
  // and 429 fall into the rest of the 4xx range, and 500 and 599 are the ends of the 5xx range.
  const std::vector<Case> cases = {{0, "no_response"},        {301, "redirects"},         {401, "http_access_denied"},
                                   {402, "http_other_4xx"},     {403, "http_access_denied"}, {404, "http_not_found"},
                                   {410, "http_not_found"},     {429, "http_other_4xx"},    {500, "http_5xx"},
                                   {599, "http_5xx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    PageResult p = goodPage("https://s.test/x");
    p.Status = c.status;
    // With title and description empty, the one-element list expected below also proves that a
    // page with another status than 200 gets no missing_title or missing_description.
    p.Title.clear();
    p.Desc.clear();
    auto lib = build({p});
    EXPECT_EQ(codesOf(lib), (std::vector<std::string>{c.code}));
  }
  // The third URL ends in a slash, and its page must still be matched when the evidence counts
  // statuses: two pages with 404 and one with 410 give {"404": 2, "410": 1}.
  PageResult a = page("https://s.test/a", 404), b = page("https://s.test/b", 410), c = page("https://s.test/c/", 404);
  auto lib = build({a, b, c});
  const IssueRecord* nf = find(lib, "http_not_found");
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->Evidence["status_codes"], (nlohmann::json{{"404", 2}, {"410", 1}}));
  EXPECT_EQ(nf->ReportText, nf->Title + " — затронуто 3 URL. " + nf->HowToFix);
}

TEST(IssuesLibrary, WordCountsAndBoilerplate) {
  struct Case {
    const char* name;
    int64_t words;
    int64_t size;
    bool html;
    std::vector<std::string> want;
  };
  // The rows pin each limit from both sides. Below 120 words a page is thin, from 120 to 249 it is
  // low, and at 250 neither. boilerplate_heavy needs fewer than 180 words and more than 81920
  // bytes together, so 179 words at 81920 bytes and 180 words at 90000 bytes both miss it.
  const std::vector<Case> cases = {
      {"119 words", 119, 1000, true, {"thin_content"}},
      {"120 words", 120, 1000, true, {"low_word_count"}},
      {"249 words", 249, 1000, true, {"low_word_count"}},
      {"250 words", 250, 1000, true, {}},
      {"179 words over the size limit", 179, 81921, true, {"boilerplate_heavy", "low_word_count"}},
      {"179 words at the size limit", 179, 81920, true, {"low_word_count"}},
      {"180 words over the size limit", 180, 90000, true, {"low_word_count"}},
      // A file that is no HTML page lacks no title or description.
      {"an image", 3, 90000, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageResult p = goodPage("https://s.test/x");
    p.WordCount = c.words;
    p.Size = c.size;
    // As HTML, 3 words in 90000 bytes would give thin_content and boilerplate_heavy, and the empty
    // fields would add the missing title and description; the content type alone must hold all of
    // these back.
    if (!c.html) {
      p.ContentType = "image/png";
      p.Title.clear();
      p.H1.clear();
      p.Desc.clear();
    }
    auto lib = build({p});
    std::vector<std::string> got = codesOf(lib);
    // This test is about which codes appear, not their rank, so the result is sorted by name and
    // the want lists must be alphabetical.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
  // A music score and an archive served as files: no finding about a title or description; an
  // HTML page without either has both.
  PageResult score = goodPage("https://s.test/score.ly"), archive = goodPage("https://s.test/notes.txt.gz"),
             bare = goodPage("https://s.test/bare");
  score.ContentType = "application/octet-stream";
  archive.ContentType = "application/gzip";
  // A braced list of the pages themselves would hold const copies; pointers let the loop edit the
  // originals.
  for (PageResult* f : {&score, &archive, &bare}) {
    f->Title.clear();
    f->H1.clear();
    f->Desc.clear();
  }
  // The charset parameter checks that the type is recognised as HTML without being exactly
  // "text/html".
  bare.ContentType = "text/html; charset=utf-8";
  auto files = build({score, archive, bare});
  EXPECT_EQ(find(files, "missing_title")->URLs, (std::vector<std::string>{"https://s.test/bare"}));
  EXPECT_EQ(find(files, "missing_description")->URLs, (std::vector<std::string>{"https://s.test/bare"}));

  PageResult p = goodPage("https://s.test/x");
  p.WordCount = 10;
  auto lib = build({p});
  // The evidence names the band and not the page's own count: 10 words report "0-119", and 130
  // words report "120-249".
  EXPECT_EQ(find(lib, "thin_content")->Evidence["word_count_range"], "0-119");
  p.WordCount = 130;
  lib = build({p});
  EXPECT_EQ(find(lib, "low_word_count")->Evidence["word_count_range"], "120-249");
}

TEST(IssuesLibrary, DuplicateTitlesAndDescriptions) {
  // Titles are compared trimmed and in lower case, but blanks inside them are kept. "  Привет  Мир
  // " becomes "привет  мир" with its two inner spaces, which is why b is written with two as well.
  PageResult a = goodPage("https://s.test/a", "  Привет  Мир ");
  PageResult b = goodPage("https://s.test/b", "привет  мир");
  PageResult c = goodPage("https://s.test/c", "ПРИВЕТ  МИР");
  c.Status = 404;  // only status-200 pages are grouped
  PageResult d = goodPage("https://s.test/d", "Other");
  a.Desc = b.Desc = d.Desc = "Одно описание";
  auto lib = build({a, b, c, d});
  const IssueRecord* t = find(lib, "duplicate_title");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->URLs, (std::vector<std::string>{"https://s.test/a", "https://s.test/b"}));
  EXPECT_EQ(t->Evidence["duplicate_group_count"], 1);
  EXPECT_EQ(t->Evidence["duplicate_groups"],
            nlohmann::json::parse(R"([{"count":2,"urls":["https://s.test/a","https://s.test/b"],"value":"привет  мир"}])"));
  const IssueRecord* desc = find(lib, "duplicate_description");
  ASSERT_NE(desc, nullptr);
  // a, b and d share the description although d has another title: titles and descriptions are
  // grouped independently.
  EXPECT_EQ(desc->Count, 3);
  EXPECT_EQ(desc->Evidence["duplicate_groups"][0]["value"], "одно описание");

  // Groups are sorted by value; each lists at most ten URLs in page order.
  std::vector<PageResult> many;
  // The URLs run from z11 down to z00, so page order differs from alphabetical order, and z11 as
  // the first listed URL shows that the list is not sorted. The zeta pages also come before the
  // alpha ones, so group order cannot come from page order.
  for (int i = 0; i < 12; i++) many.push_back(goodPage(strf("https://s.test/z%02d", 11 - i), "zeta"));
  many.push_back(goodPage("https://s.test/y1", "alpha"));
  many.push_back(goodPage("https://s.test/y2", "alpha"));
  lib = build(many);
  // Assigning lib ended the records of the first library, so the earlier pointer is dead and the
  // code must be looked up again.
  t = find(lib, "duplicate_title");
  ASSERT_NE(t, nullptr);
  // 12 zeta pages and 2 alpha pages. The limit of ten cuts only the URL list of a group; its count
  // stays 12 and the record's count stays 14.
  EXPECT_EQ(t->Count, 14);
  const auto& groups = t->Evidence["duplicate_groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["value"], "alpha");
  EXPECT_EQ(groups[1]["count"], 12);
  ASSERT_EQ(groups[1]["urls"].size(), 10u);
  EXPECT_EQ(groups[1]["urls"][0], "https://s.test/z11");
}

TEST(IssuesLibrary, BodyAndNearDuplicates) {
  std::string text;
  // 90 words are more than the 80 opening words that near duplicates are compared by, so the
  // ending added to c below does not change its opening.
  for (int i = 0; i < 90; i++) text += strf("Слово%d ", i);
  PageResult a = goodPage("https://s.test/a"), b = goodPage("https://s.test/b"), c = goodPage("https://s.test/c");
  a.TextHash = "h1";
  a.TextSnippet = text;
  // One page alone with a hash: nothing.
  EXPECT_EQ(codesOf(build({a})), std::vector<std::string>{});
  b.TextHash = "h1";
  b.TextSnippet = text;
  auto lib = build({a, b});
  EXPECT_EQ(codesOf(lib), (std::vector<std::string>{"duplicate_body_text"}));
  // Same opening words but a different body: near duplicates.
  c.TextHash = "h2";
  c.TextSnippet = text + " другой конец";
  lib = build({a, b, c});
  EXPECT_EQ(find(lib, "duplicate_body_text")->Count, 2);
  EXPECT_EQ(find(lib, "near_duplicate_content"), nullptr);  // one URL left after pruning
  // The copy keeps the text of c and gets its own URL and hash, so it is no exact duplicate. Once
  // a and b are pruned as duplicate_body_text, c and d remain, which is enough for a group.
  PageResult d = c;
  d.URL = "https://s.test/d";
  d.TextHash = "h3";
  lib = build({a, b, c, d});
  ASSERT_NE(find(lib, "near_duplicate_content"), nullptr);
  EXPECT_EQ(find(lib, "near_duplicate_content")->URLs, (std::vector<std::string>{"https://s.test/c", "https://s.test/d"}));
  // Short texts never make near-duplicate groups.
  c.TextSnippet = d.TextSnippet = "few words only";
  EXPECT_EQ(find(build({c, d}), "near_duplicate_content"), nullptr);
}

// Stored rows keep their text snippets deflated, and only the start of one is inflated for its
// opening words: the groups are the same as for plain snippets, also when the words run past
// that start or one of them crosses it.
TEST(IssuesLibrary, NearDuplicatesOfPackedSnippets) {
  // The range excludes its end, so words(1, 79) gives 78 words. Each takes 14 bytes in UTF-8: five
  // Cyrillic letters of two bytes, three digits and a space.
  auto words = [](int from, int to) {
    std::string out;
    for (int i = from; i < to; i++) out += strf("слово%03d ", i);
    return out;
  };
  // 89 words of 14 bytes make 1246 bytes, so this text lies wholly before offset 2048.
  const std::string shortWords = words(1, 90);
  // The run of 2200 letters is one word that already passes offset 2048, so the other opening
  // words can only be found by reading on.
  const std::string longFirst = std::string(2200, 'x') + " " + words(1, 90);
  // The 80th word starts a few bytes before offset 2048 and ends after it.
  const std::string before = words(1, 79);
  // The 78 words take 1092 bytes. 947 letters and a space go before them, so the last word starts
  // at byte 2040 and, with ten letters of two bytes, ends at 2060. The run of x counts as word 1,
  // which makes this one word 80.
  const std::string crossing = std::string(2040 - before.size() - 1, 'x') + " " + before + "конецконец";
  ASSERT_LT(crossing.find("конецконец"), 2048u);
  ASSERT_GT(crossing.size(), 2048u);

  struct Row {
    const char* name;
    std::string text;
  };
  // In each family the first two texts agree in their first 80 words and differ only later, so
  // they must group. The third differs within those words and must stay out: a3 replaces word 79,
  // b3 replaces word 80, and c3 makes word 80 one letter longer.
  const std::vector<Row> rows = {
      {"a1", shortWords},
      {"a2", shortWords + "хвост"},
      {"a3", words(1, 79) + "другое " + words(80, 90)},
      {"b1", longFirst},
      {"b2", longFirst + "хвост"},
      {"b3", std::string(2200, 'x') + " " + words(1, 79) + "другое " + words(80, 90)},
      {"c1", crossing + " хвост раз"},
      {"c2", crossing + " хвост два"},
      {"c3", crossing + "я хвост раз"},
  };
  std::vector<PageResult> plain, packed;
  for (const Row& r : rows) {
    PageResult p = goodPage(std::string("https://s.test/") + r.name);
    // Each row needs its own hash; pages with equal hashes would count as exact duplicates and be
    // pruned from the near-duplicate group.
    p.TextHash = r.name;
    p.TextSnippet = r.text;
    plain.push_back(p);
    // The plain copy is stored before p is packed. The assertion matters because an unpacked
    // snippet here would make the final comparison one of plain text with plain text.
    ASSERT_TRUE(p.TextSnippet.pack()) << r.name;
    packed.push_back(p);
  }
  const auto lib = build(plain);
  const IssueRecord* near = find(lib, "near_duplicate_content");
  ASSERT_NE(near, nullptr);
  std::vector<std::string> urls = near->URLs;
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"https://s.test/a1", "https://s.test/a2", "https://s.test/b1",
                                            "https://s.test/b2", "https://s.test/c1", "https://s.test/c2"}));
  // Comparing the JSON of both libraries covers order, counts and evidence of every record, not
  // just the near-duplicate URLs.
  EXPECT_EQ(json::toJSON(build(packed)), json::toJSON(lib));
}

// The fingerprints of a large crawl are made a block of pages at a time: pages with the same
// opening words are grouped wherever they stand, next to a block's edge or blocks apart, and a
// page without an answer never joins a group.
TEST(IssuesLibrary, NearDuplicatesAcrossALargeCrawl) {
  // The page number is part of each word, so no two pages share an opening until the pairs below
  // copy one.
  auto text = [](size_t n) {
    std::string out;
    for (int i = 0; i < 90; i++) out += strf("слово%zu_%d ", n, i);
    return out;
  };
  std::vector<PageResult> pages;
  for (size_t i = 0; i < 9000; i++) {
    PageResult p = goodPage(strf("https://s.test/p%05zu", i));
    p.TextHash = strf("h%zu", i);
    p.TextSnippet = text(i);
    pages.push_back(p);
  }
  // Pairs that share their text: across the first block edge, far apart, at the very ends.
  const std::vector<std::pair<size_t, size_t>> pairs = {{4095, 4096}, {10, 8500}, {0, 8999}, {8191, 8192}};
  std::vector<std::string> expected;
  for (const auto& [a, b] : pairs) {
    // Only the text is copied. The hashes stay different, so the pair counts as near duplicates
    // and not as the same body.
    pages[b].TextSnippet = pages[a].TextSnippet;
    expected.push_back(pages[a].URL);
    expected.push_back(pages[b].URL);
  }
  // The same text on a page that did not answer 200.
  pages[4097].TextSnippet = pages[4096].TextSnippet;
  // By its text this page would be a third member of the group of 4095 and 4096; its status keeps
  // it out, and eight URLs are expected.
  pages[4097].Status = 404;
  std::sort(expected.begin(), expected.end());

  const auto lib = build(pages);
  const IssueRecord* near = find(lib, "near_duplicate_content");
  ASSERT_NE(near, nullptr);
  std::vector<std::string> urls = near->URLs;
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, expected);
}

TEST(IssuesLibrary, SecurityFindingsAndConfigurationScope) {
  // These two come from page() and not goodPage(), so they lack the security headers. Page h has
  // the headers but a plain http URL, which is why each header code below counts 2 pages and not
  // 3.
  PageResult a = page("https://s.test/a"), b = page("https://s.test/b");
  for (PageResult* p : {&a, &b}) {
    p->Title = "T " + p->URL;
    p->H1 = p->Title;
    p->Desc = "D";
    p->WordCount = 400;
  }
  PageResult h = goodPage("http://s.test/plain");
  h.InsecureForms = 2;
  auto lib = build({a, b, h});
  for (const char* code : {"missing_csp", "missing_hsts", "missing_x_frame", "missing_referrer_policy",
                           "missing_x_content_type_options"}) {
    SCOPED_TRACE(code);
    const IssueRecord* r = find(lib, code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Count, 2);
    // A missing header is treated as one server setting: two URLs are affected, yet
    // configuration_changes is 1 and the report text speaks of one setting. Insecure forms are
    // counted by pages instead.
    EXPECT_EQ(r->Evidence["scope"], "site_configuration");
    EXPECT_EQ(r->Evidence["configuration_changes"], 1);
    EXPECT_EQ(r->ReportText, r->Title + " — одна настройка затрагивает 2 URL. " + r->HowToFix);
  }
  EXPECT_EQ(find(lib, "http_url")->URLs, (std::vector<std::string>{"http://s.test/plain"}));
  EXPECT_EQ(find(lib, "insecure_forms")->Evidence["scope"], "pages");
}

TEST(IssuesLibrary, PageSpeedAndUniqueness) {
  struct Case {
    const char* name;
    int64_t mobile, desktop;
    std::string error;
    bool checked;
    double percent;
    std::vector<std::string> want;
  };
  // 90 is the lowest passing value for the scores and for uniqueness: 90 passes, 89 and 89.9 do
  // not. A score of 0 means not measured and gives no low-score code. An error of blanks only is
  // ignored, and so is a percentage when the check did not run, as with the 10 in the third row.
  const std::vector<Case> cases = {
      {"not measured", 0, 0, "", false, 0, {}},
      {"good scores", 90, 100, "  ", true, 90.0, {}},
      {"low scores", 89, 1, "", false, 10, {"pagespeed_low_mobile", "pagespeed_low_desktop"}},
      {"error and low uniqueness", 0, 0, "quota", true, 89.9, {"uniqueness_low", "pagespeed_error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteInfo s = cleanSite();
    s.PSMobilePerformance = c.mobile;
    s.PSPerformance = c.desktop;
    s.PSError = c.error;
    s.UniqueChecked = c.checked;
    s.UniquePercent = c.percent;
    EXPECT_EQ(codesOf(build({}, s)), c.want);
    s.BaseURL = "";  // without a base URL these codes have no URL and are dropped
    auto lib = build({}, s);
    for (const std::string& code : c.want) EXPECT_EQ(find(lib, code), nullptr) << code;
  }
  SiteInfo s = cleanSite();
  s.PSMobilePerformance = 56;
  s.UniqueChecked = true;
  s.UniquePercent = 12.5;
  auto lib = build({}, s);
  // The evidence holds the measured value beside the required one, so a reader can see the gap,
  // here 56 against 90.
  EXPECT_EQ(find(lib, "pagespeed_low_mobile")->Evidence["measured_score"], 56);
  EXPECT_EQ(find(lib, "pagespeed_low_mobile")->Evidence["required_score"], 90);
  EXPECT_EQ(find(lib, "uniqueness_low")->Evidence["measured_percent"], 12.5);
  EXPECT_EQ(find(lib, "uniqueness_low")->Evidence["required_percent"], 90);
  EXPECT_EQ(find(lib, "uniqueness_low")->URLs, (std::vector<std::string>{"https://s.test"}));
}

TEST(IssuesLibrary, TableCodesAndSitemapPruning) {
  RedirectIssue r;
  r.URL = "https://s.test/r";
  r.Issue = "redirect_chain";
  CanonicalIssue c;
  c.URL = "https://s.test/c";
  c.Issue = "points_elsewhere";
  HreflangIssue h;
  h.URL = "https://s.test/h";
  h.Issue = "missing_x_default";
  auto sitemapRow = [](const std::string& url, const std::string& issue) {
    SitemapIssue s;
    s.URL = url;
    s.Issue = issue;
    return s;
  };
  // Eight rows leave two URLs. /i leaves the non-indexable code because another row says it
  // canonicalizes elsewhere, and the canonicalizing, redirecting and non-200 rows give no code
  // here. Of the URLs not in the sitemap, /gone was not crawled and /noindex is not indexable, so
  // only /ok/ stays.
  const std::vector<SitemapIssue> sitemaps = {
      sitemapRow("https://s.test/i", "sitemap_url_non_indexable"),
      sitemapRow("https://s.test/i", "sitemap_url_canonicalizes_elsewhere"),
      sitemapRow("https://s.test/j", "sitemap_url_non_indexable"),
      sitemapRow("https://s.test/r", "sitemap_url_redirects"),
      sitemapRow("https://s.test/e", "sitemap_url_non_200"),
      sitemapRow("https://s.test/ok/", "crawled_url_not_in_sitemap"),
      sitemapRow("https://s.test/gone", "crawled_url_not_in_sitemap"),
      sitemapRow("https://s.test/noindex", "crawled_url_not_in_sitemap"),
  };
  PageResult ok = goodPage("https://s.test/ok");
  PageResult ni = testing::noindex(goodPage("https://s.test/noindex"));
  auto lib = buildIssuesLibrary(cleanSite(), {ok, ni}, {r}, {c}, {h}, sitemaps);
  // A table code is the table's prefix joined to the issue of the row, hence the doubled words in
  // redirect_redirect_chain and sitemap_sitemap_url_non_indexable.
  EXPECT_EQ(codesOf(lib), (std::vector<std::string>{"canonical_points_elsewhere", "redirect_redirect_chain",
                                                     "sitemap_crawled_url_not_in_sitemap",
                                                     "sitemap_sitemap_url_non_indexable", "hreflang_missing_x_default"}));
  EXPECT_EQ(find(lib, "sitemap_sitemap_url_non_indexable")->URLs, (std::vector<std::string>{"https://s.test/j"}));
  // The row says /ok/ and the crawled page is /ok: they match despite the slash, and the spelling
  // of the row is what gets reported.
  EXPECT_EQ(find(lib, "sitemap_crawled_url_not_in_sitemap")->URLs, (std::vector<std::string>{"https://s.test/ok/"}));
}

TEST(IssuesLibrary, SortOrder) {
  // Severity first, then more URLs first, then the code.
  std::vector<PageResult> pages = {page("https://s.test/1", 404), page("https://s.test/2", 404), page("https://s.test/3", 404),
                                   page("https://s.test/4", 403), page("https://s.test/5", 401), page("https://s.test/6", 418),
                                   page("https://s.test/7", 429), page("https://s.test/8", 500)};
  auto lib = build(pages);
  // http_5xx leads with a single URL, so a higher count cannot outrank severity. http_not_found
  // follows with three URLs, and the last two have two each and stand in code order.
  EXPECT_EQ(codesOf(lib), (std::vector<std::string>{"http_5xx", "http_not_found", "http_access_denied", "http_other_4xx"}));
}

TEST(IssuesLibrary, TitleH1Mismatch) {
  struct Case {
    const char* title;
    const char* h1;
    bool want;
  };
  // A pair mismatches when fewer than half of m words are shared, m being the word count of the
  // shorter side without single letters and stop words. One of 4 is 0.25 and a mismatch; 1 of 2 is
  // exactly 0.5 and is not. When m is 0 there is nothing to compare, so the answer is false.
  const std::vector<Case> cases = {
      {"Red shoes sale", "Boots", true},                    // none shared, m = 1
      {"Red shoes sale", "shoes", false},                   // H1 inside the title
      {"Купить красные туфли", "Красные туфли", false},     // substring after lower-casing
      {"Купить красные туфли", "Туфли красные недорого", false},  // 2 of 3 shared
      {"Купить красные туфли в Москве", "Обувь для города", true},
      {"a b c", "x y z", false},                            // single letters only: m = 0
      {"the and of", "to in on", false},                    // stop words only
      {"", "Anything", false},
      {"Shoes, boots & more", "Boots/shoes!", false},       // punctuation splits words
      {"alpha beta gamma delta", "alpha omega psi chi", true},  // 1 of 4 shared: 0.25
      {"alpha beta", "alpha omega", false},                 // 1 of 2 shared: 0.5 is not below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + c.h1);
    EXPECT_EQ(titleH1Mismatch(c.title, c.h1), c.want);
  }
  PageResult p = goodPage("https://s.test/x", "Red shoes sale");
  // goodPage() has copied the title into the H1, so the H1 must be replaced afterwards to create
  // the mismatch.
  p.H1 = "Boots";
  auto lib = build({p});
  ASSERT_NE(find(lib, "title_h1_mismatch"), nullptr);
  EXPECT_EQ(find(lib, "title_h1_mismatch")->Evidence["required_shared_word_percent"], 50);
}

TEST(IssuesLibrary, TextFingerprint) {
  EXPECT_EQ(textFingerprint("", 3), "");
  EXPECT_EQ(textFingerprint(" \t\n", 3), "");
  // The second argument limits the number of words: the fourth is cut off, runs of blanks and tabs
  // become one space, and letters turn to lower case. A limit above the word count, as in the next
  // check, returns the whole text.
  EXPECT_EQ(textFingerprint("  Один  ДВА\tтри четыре ", 3), "один два три");
  EXPECT_EQ(textFingerprint("A b", 5), "a b");
}

TEST(IssuesLibrary, TextFingerprintOfUnusualText) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Ёлка\u00A0ПАЛКА", 5, "ёлка палка"},                            // no-break space separates
      {"x\u2000Y\u3000z\u0085W", 9, "x y z w"},                      // other Unicode spaces
      {"AB\xD0 CD\xFF\xFE" "EF", 5, "ab\xD0 cd\xFF\xFE" "ef"},         // invalid bytes stay as they are
      {"ok \xE2\x80", 5, "ok \xE2\x80"},                               // a cut sequence at the end
      {"\xC2 A", 5, "\xC2 a"},                                          // a lead byte before a blank
      {"Stra\u00DFE \u0130STANBUL \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3 \uFFFDX", 9,
       "stra\u00DFe istanbul \u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3 \uFFFDx"},
      {"  a  b  c  d ", 2, "a b"},
      {"one two", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textFingerprint(c.text, c.n), c.want);
  }
}

TEST(IssuesLibrary, AddIssue) {
  IssueSets sets;
  addIssue(sets, "  ", std::vector<std::string>{"https://s.test/"});
  EXPECT_TRUE(sets.empty());
  // A code with an empty URL list is still registered, unlike a blank code, which is ignored.
  addIssue(sets, " robots ", std::vector<std::string>{});
  // The count is checked first because sets["robots"] would itself create the entry and hide a
  // missing one.
  ASSERT_EQ(sets.count("robots"), 1u);
  EXPECT_TRUE(sets["robots"].empty());
  addIssue(sets, "robots", std::vector<std::string>{" https://s.test/ ", "", "  "});
  EXPECT_EQ(sets["robots"], (std::vector<std::string>{"https://s.test/"}));
}

TEST(IssuesLibrary, IssueEvidenceStatusCodesUseTheLastPageOfAForm) {
  // /a and /a/ are two forms of one URL, and the later page wins: the evidence counts one 410 and
  // no 404. The page with status 0 had no response, so it adds no status code.
  std::vector<PageResult> pages = {page("https://s.test/a", 404), page("https://s.test/a/", 410), page("https://s.test/z", 0)};
  nlohmann::json ev = issueEvidence("http_not_found", {"https://s.test/a", "https://s.test/z"}, pages, SiteInfo{});
  EXPECT_EQ(ev["status_codes"], (nlohmann::json{{"410", 1}}));
  EXPECT_EQ(ev["scope"], "pages");
  ev = issueEvidence("http_5xx", {}, pages, SiteInfo{});
  // Without URLs the key is still there and holds an empty object, not null.
  EXPECT_TRUE(ev["status_codes"].is_object());
  EXPECT_TRUE(ev["status_codes"].empty());
}

TEST(IssuesLibrary, RebuildFromStateStoresTheLibrary) {
  AppState& state = appState();
  // The state object is shared by the whole process, so it is emptied before and after. Only
  // EXPECT checks stand between the two resets; a failing ASSERT would return early and leave the
  // data behind for later tests.
  state.reset();
  state.write([](AppState::Fields& f) { f.siteInfo = cleanSite(); });
  state.addInternal(page("https://s.test/gone", 404));
  RedirectIssue r;
  r.URL = "https://s.test/old";
  r.Issue = "redirect_loop";
  state.replaceIssueTables({r}, {}, {}, {});
  std::vector<IssueRecord> built = rebuildIssuesFromState();
  EXPECT_EQ(codesOf(built), (std::vector<std::string>{"http_not_found", "redirect_redirect_loop"}));
  // The rebuild both returns the library and stores it in the state, and the two must be equal.
  EXPECT_EQ(state.snapIssues(), built);
  state.reset();
}

}  // namespace
}  // namespace zv
