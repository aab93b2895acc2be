// JSON forms of the shared records: exact bytes, round trips and tolerant reading.

#include <gtest/gtest.h>

#include "state/types_json.h"

using namespace zv;

namespace {

// Builds n distinct strings by appending an index: list("hit", 2) gives "hit0" and "hit1".
// Distinct items let a comparison notice swapped or repeated entries.
std::vector<std::string> list(const std::string& p, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(p + std::to_string(i));
  return out;
}

// Every field set to a value that is not its zero value.
PageResult fullPage() {
  // The assignments cover 78 fields, the key count FullRecordsCarryEveryField expects. Optional
  // keys disappear at their zero value, so a new field needs a non-zero value here and a higher
  // count there.
  PageResult p;
  p.URL = "https://example.com/a?x=1&y=<2>";
  p.Status = 200;
  p.RedirectTo = "https://example.com/b";
  p.Depth = 3;
  p.ParentURL = "https://example.com/";
  p.DiscoveredFrom = "https://example.com/";
  p.CrawlPath = list("https://example.com/p", 3);
  p.LinkScore = 42.125;
  p.Title = "Заголовок <b>&";
  p.Desc = "Описание";
  p.H1 = "H1";
  p.H2Count = 2;
  p.H3Count = 3;
  p.ContentType = "text/html; charset=utf-8";
  p.Indexed = "yes";
  p.Links = 10;
  p.IsExternal = true;
  p.InSitemap = true;
  p.LoadTime = 123;
  p.Size = 4567;
  p.BodyTruncated = true;
  p.Canonical = "https://example.com/c";
  p.CanonicalLinks = list("https://example.com/c", 2);
  p.OGTitle = "og t";
  p.OGDesc = "og d";
  p.OGImage = "og i";
  p.OGType = "website";
  p.Lang = "ru";
  p.Charset = "UTF-8";
  p.Viewport = "width=device-width";
  p.HasSchema = true;
  p.SchemaTypes = "Organization, WebSite";
  p.HasFavicon = true;
  p.ImgCount = 5;
  p.ImgNoAlt = 1;
  p.WordCount = 300;
  p.IsHTTPS = true;
  p.Inlinks = 7;
  p.Outlinks = list("https://example.com/o", 4);
  p.ExternalOut = list("https://other.org/", 2);
  p.Resources = list("https://example.com/r.js?", 2);
  p.HeaderText = "Server: nginx\nX-Powered-By: PHP";
  p.CookiesText = "a=b";
  // U+2028 is a line separator that is legal in JSON text but that some writers escape. Either way
  // it has to read back as the same character.
  p.SourceHTML = "<html><body>\u2028</body></html>";
  p.RawHTMLPath = "/audits/raw.html";
  p.RenderedHTML = "<html>rendered</html>";
  p.RenderedPath = "/audits/rendered.html";
  p.Screenshot = "/audits/shot.png";
  p.TextSnippet = "text \"quoted\" \\ back";
  p.CustomHits = list("hit", 2);
  p.CustomData = list("data", 2);
  p.ErrorText = "timeout";
  p.RelPrev = "https://example.com/prev";
  p.RelNext = "https://example.com/next";
  p.Hreflang = "en https://example.com/en";
  p.AMPHTML = "https://example.com/amp";
  p.MetaRefresh = "0; url=/x";
  p.HTTPRefresh = "5";
  p.RobotsTag = "noindex";
  p.CSP = "default-src 'self'";
  p.HSTS = "max-age=1";
  p.XFrame = "DENY";
  p.XContent = "nosniff";
  p.Referrer = "no-referrer";
  p.MixedContent = 2;
  p.InsecureForms = 1;
  p.ContentHash = "0123456789abcdef";
  p.TextHash = "fedcba9876543210";
  p.Readability = 63.7;
  p.URLIssues = list("url_issue_", 2);
  p.JSOnlyLinks = list("https://example.com/js", 2);
  p.RedirectChain = list("https://example.com/rc", 2);
  p.RedirectLoop = true;
  p.CanonicalChain = list("https://example.com/cc", 2);
  p.CanonicalLoop = true;
  p.CanonicalIssues = list("canonical_issue_", 1);
  p.HreflangIssues = list("hreflang_issue_", 1);
  p.SitemapIssues = list("sitemap_issue_", 1);
  return p;
}

// Many values repeat, such as the source and target statuses, so the round trip alone would not
// notice two of those keys being swapped. The key count in FullRecordsCarryEveryField still shows
// that each of the 23 fields is written.
LinkRecord fullLink() {
  LinkRecord l;
  l.Source = "https://example.com/";
  l.SourceURL = "https://example.com/";
  l.Target = "https://example.com/t";
  l.TargetURL = "https://example.com/t";
  l.NormalizedTarget = "https://example.com/t";
  l.Anchor = "anchor";
  l.ImageAlt = "alt";
  l.Text = "anchor";
  l.Rel = "nofollow sponsored ugc";
  l.Type = "image";
  l.LinkType = "image";
  l.Status = 200;
  l.SourceStatus = 200;
  l.TargetStatus = 200;
  l.Depth = 2;
  l.SourceDepth = 1;
  l.TargetDepth = 2;
  l.IsInternal = true;
  l.Nofollow = true;
  l.Sponsored = true;
  l.UGC = true;
  l.FromJS = true;
  l.SourceTitle = "Главная";
  return l;
}

// Gives all 37 settings a non-zero value. This record has no optional keys, so here the filling
// matters for the round trip: a field the reader forgot would come back as zero and compare
// unequal.
CrawlParams fullParams() {
  CrawlParams c;
  c.URL = "https://example.com";
  c.ListMode = true;
  c.URLList = "https://example.com/a\nhttps://example.com/b";
  c.MaxPages = 500;
  c.MaxDepth = 4;
  c.Workers = 20;
  c.UseSitemap = true;
  c.CollectExt = true;
  c.UniqueChecked = true;
  c.UniquePercent = 87.5;
  c.ContentWatchKey = "cw";
  c.PageSpeedKey = "ps";
  c.CustomSearch = "foo";
  c.CustomExtract = "id=(\\d+)";
  c.IncludePattern = "/blog/";
  c.ExcludePattern = "/tag/";
  c.UserAgent = "Mozilla/5.0";
  c.CustomHeaders = "X-A: 1";
  c.TimeoutSec = 10;
  c.CrawlDelayMS = 250;
  c.CrawlOutsideStartFolder = true;
  c.CrawlAllSubdomains = true;
  c.IgnoreURLParams = true;
  c.RemoveURLParams = "utm_source, utm_medium";
  c.IgnoreFragments = true;
  c.RespectRobots = true;
  c.CrawlImages = true;
  c.CrawlCSS = true;
  c.CrawlJS = true;
  c.CrawlPDF = true;
  c.UserAgentPreset = "custom";
  c.StoreImages = true;
  c.StoreCSS = true;
  c.StoreJS = true;
  c.StoreHTML = true;
  c.RenderJS = true;
  c.RenderShots = true;
  return c;
}

SitemapDiscoveryMetadata fullDiscovery() {
  SitemapDiscoveryMetadata m;
  m.Partial = true;
  m.RobotsURL = "https://example.com/robots.txt";
  m.RobotsFound = true;
  m.RobotsSitemaps = list("https://example.com/sitemap", 2);
  m.FallbackUsed = true;
  m.DocumentsRequested = 5;
  m.DocumentsParsed = 4;
  m.VisitedDocuments = 4;
  m.SkippedVisited = 1;
  m.CyclesDetected = 1;
  m.MaxDepthReached = 2;
  // Larger than 4294967295, so a 32-bit step while writing or reading would change the value and
  // break the round trip.
  m.BytesRead = 5000000000;
  m.WireBytesRead = 1000000000;
  m.RobotsBytesRead = 300;
  // The second entry has an empty first field, whose key is then left out. Together with the
  // second limit below, this makes the round trip cover list items with and without their optional
  // keys.
  m.Errors = {{"https://example.com/s.xml", "fetch", "status 500"}, {"", "parse", "bad xml"}};
  m.ErrorsOmitted = 3;
  m.Limits = {{"documents", "https://example.com/s.xml", 1000, 1001, 2}, {"bytes", "", 10, 0, 1}};
  return m;
}

SiteInfo fullSite() {
  SiteInfo s;
  s.BaseURL = "https://example.com";
  s.Title = "Title";
  s.Desc = "Desc";
  s.Lang = "ru";
  s.Charset = "UTF-8";
  s.Viewport = "width=device-width";
  s.IsHTTPS = true;
  s.HasFavicon = true;
  s.HasSchema = true;
  s.SchemaTypes = "Organization";
  s.OGTitle = "og t";
  s.OGDesc = "og d";
  s.OGImage = "og i";
  s.OGType = "website";
  s.Canonical = "https://example.com/";
  s.RobotsExists = true;
  s.RobotsContent = "User-agent: *\nDisallow:";
  s.RobotsIssues = list("robots issue ", 2);
  s.SitemapExists = true;
  s.SitemapCount = 12;
  s.SitemapDiscovery = fullDiscovery();
  s.CrawlCoverageExpected = 12;
  s.CrawlCoverageCrawled = 10;
  s.CrawlCoverageMissing = 2;
  // A repeating fraction that needs all its digits. Printed with six significant digits it would
  // read back as 83.3333 and fail the exact comparison.
  s.CrawlCoveragePercent = 83.33333333333333;
  s.CrawlCoverageIncomplete = true;
  s.CrawlCoverageMessage = "coverage";
  s.RenderFallbackAttempts = 3;
  s.RenderFallbackSuccesses = 2;
  s.RenderFallbackSkipped = 1;
  s.RenderFallbackWarning = "warning";
  s.H1 = "H1";
  s.LoadTime = 321;
  s.Size = 999;
  s.Status = 200;
  s.Indexed = "yes";
  s.RobotsBlocksAll = true;
  s.IndexingBlocked = true;
  s.IndexingBlockReason = list("reason ", 2);
  s.SiteProfile = "multi_page";
  s.SiteProfileReason = "many pages";
  s.LandingLike = true;
  s.SPADetected = true;
  s.JSRouteCount = 4;
  s.JSOnlyLinkCount = 9;
  s.IP = "192.0.2.1";
  s.Country = "Russia";
  s.City = "Moscow";
  s.ISP = "ISP";
  s.Org = "Org";
  s.DomainAge = "5 лет 2 мес.";
  s.RegDate = "2020-01-02";
  s.FaviconURL = "https://icons.example/favicon";
  s.AnalysisDate = "14.03.2026 09:05:07";
  s.Screenshot = "data:image/jpeg;base64,AAAA";
  s.ScreenshotMobile = "data:image/jpeg;base64,BBBB";
  s.DNSRecordsA = list("192.0.2.", 2);
  s.DNSRecordsMX = list("mx", 1);
  s.DNSRecordsNS = list("ns", 2);
  s.SSLValid = true;
  s.SSLExpiry = "01.01.2027";
  s.SSLIssuer = "Issuer";
  s.SSLDaysLeft = 200;
  s.PSPerformance = 90;
  s.PSAccessibility = 91;
  s.PSSEO = 92;
  s.PSBestPractices = 93;
  s.PSMobilePerformance = 80;
  s.PSMobileAccessibility = 81;
  s.PSMobileSEO = 82;
  s.PSMobileBestPractices = 83;
  s.PSLCP = "1.2 s";
  s.PSFCP = "0.8 s";
  s.PSCLS = "0.01";
  s.PSTBT = "10 ms";
  s.PSTTFB = "100 ms";
  s.PSSI = "1.0 s";
  s.PSError = "none";
  s.PSStatus = "done";
  s.UniqueChecked = true;
  s.UniquePercent = 97.5;
  s.UniqueProvider = "manual";
  s.UniqueError = "err";
  s.TotalWords = 1000;
  s.TotalImgs = 20;
  s.TotalImgNoAlt = 2;
  s.TotalExtLinks = 5;
  s.TotalIntLinks = 10;
  s.TotalH1 = 9;
  s.TotalH2 = 30;
  s.TotalH3 = 40;
  s.H2s = list("h2 ", 2);
  s.H3s = list("h3 ", 2);
  // Meta tags are a list of name and content pairs, not a map, so their order is part of the
  // record and must survive the round trip.
  s.AllMeta = {{"description", "Desc"}, {"og:title", "og t"}};
  s.ExtScripts = 1;
  s.IntScripts = 2;
  s.ExtStyles = 3;
  s.IntStyles = 4;
  s.NofollowLinks = 5;
  return s;
}

IssueRecord fullIssue() {
  IssueRecord r;
  r.Code = "missing_title";
  r.Severity = "high";
  r.Title = "Нет title";
  r.Description = "desc";
  r.HowToFix = "fix";
  r.URLs = list("https://example.com/", 2);
  r.Count = 2;
  r.Source = "pages";
  // The JSON library turns a braced list into an object when every entry is a pair starting with a
  // string, so this gives the keys pages, sample and share. The inner {"a", "b"} holds plain
  // strings and therefore becomes an array. An integer, an array and a fraction check that
  // free-form values keep their types.
  r.Evidence = {{"pages", 2}, {"sample", {"a", "b"}}, {"share", 0.5}};
  r.Data = {{"kept", true}};
  r.ReportText = "two pages";
  return r;
}

// Only the change kind varies, so rows in different lists of the report can be told apart by that
// one field.
CompareRow row(const std::string& change) {
  return {"https://example.com/x", change, "title", "old", "new", "medium"};
}

// Each of the nine lists gets at least one entry, because an empty one would lose its key and
// bring the total below the expected 15.
CompareReport fullCompare() {
  CompareReport c;
  c.Version = "5.1.2";
  c.CreatedAt = "2026-03-14T09:05:07+03:00";
  c.LeftFile = "left.kscrawl.json";
  c.RightFile = "right.kscrawl.json";
  c.LeftBaseURL = "https://example.com";
  c.RightBaseURL = "https://example.com";
  c.Rows = {row("new_url"), row("status_changed")};
  c.NewURLs = {"https://example.com/x"};
  c.RemovedURLs = {"https://example.com/y"};
  c.ChangedStatus = {row("status_changed")};
  c.ChangedMeta = {row("field_changed")};
  c.ErrorsAppeared = {"missing_title https://example.com/x"};
  c.ErrorsDisappeared = {"missing_h1 https://example.com/y"};
  c.PageSpeed = {row("pagespeed_changed")};
  c.LinkCounts = {row("link_count_changed")};
  return c;
}

// Writes a value, reads it into a fresh object and writes that again, in compact and then indented
// form. Comparing the two texts as well as the objects also catches a field that operator== might
// not look at. A failed ASSERT leaves only this helper, so the calling test goes on with its next
// record.
template <class T>
void expectRoundTrip(const T& v) {
  for (bool indent : {false, true}) {
    std::string text = json::toJSON(v, indent);
    T back;
    Error err = json::readJSON(text, back);
    ASSERT_FALSE(err) << err.text();
    EXPECT_TRUE(back == v) << text;
    EXPECT_EQ(json::toJSON(back, indent), text);
  }
}

// Counts the keys of the outermost object only; a nested record or list adds one, however much it
// holds.
size_t keyCount(const std::string& text) {
  nlohmann::json doc;
  EXPECT_FALSE(json::parseJSON(text, doc));
  return doc.size();
}

}  // namespace

TEST(RecordsJsonTest, EmptyPageResultWritesItsAlwaysKeys) {
  // Compares the full text, so key order is fixed as well as the 32 keys that are written even
  // when their values are zero. Moving a field in the writer breaks this test.
  EXPECT_EQ(json::toJSON(PageResult{}),
            R"({"url":"","status":0,"redirect_to":"","crawl_depth":0,"title":"",)"
            R"("description":"","h1":"","h2_count":0,"h3_count":0,"content_type":"",)"
            R"("indexed":"","links_count":0,"is_external":false,"in_sitemap":false,)"
            R"("load_time_ms":0,"size_bytes":0,"canonical":"","og_title":"","og_desc":"",)"
            R"("og_image":"","og_type":"","lang":"","charset":"","viewport":"",)"
            R"("has_schema":false,"schema_types":"","has_favicon":false,"img_count":0,)"
            R"("img_no_alt":0,"word_count":0,"is_https":false,"inlinks_count":0})");
}

TEST(RecordsJsonTest, PageResultTextsAndNumbers) {
  PageResult p;
  p.Title = "<b>&";
  p.Readability = 100.0;
  p.LinkScore = 0.5;
  std::string text = json::toJSON(p);
  EXPECT_NE(text.find(R"("title":"\u003cb\u003e\u0026")"), std::string::npos) << text;
  // A whole floating-point number is written without ".0". The closing brace in the pattern also
  // shows that no later optional key follows.
  EXPECT_NE(text.find(R"("readability":100})"), std::string::npos) << text;
  // An optional key appears at its own place in the field order, here between two always-written
  // keys, and is not appended at the end.
  EXPECT_NE(text.find(R"("crawl_depth":0,"link_score":0.5,"title")"), std::string::npos) << text;

  // 0xff can never occur in UTF-8, and 0xc3 starts a two-byte sequence that "(" cannot complete.
  // Each bad byte becomes one replacement character and the "(" is kept, so five input bytes give
  // five characters.
  p.Title = "ab\xff\xc3(";
  text = json::toJSON(p);
  EXPECT_NE(text.find(R"("title":"ab\ufffd\ufffd(")"), std::string::npos) << text;
  PageResult back;
  ASSERT_FALSE(json::readJSON(text, back));
  EXPECT_EQ(back.Title, "ab\uFFFD\uFFFD(");
}

TEST(RecordsJsonTest, OutsideLinkRowWritesOnlyItsFieldsAndTheAlwaysKeys) {
  PageResult p;
  p.URL = "https://other.org/";
  p.Status = 301;
  p.RedirectTo = "https://other.org/home";
  p.LoadTime = 80;
  p.IsExternal = true;
  nlohmann::json doc;
  // All five fields set above belong to the always-written keys, so the count stays at the 32 of
  // an empty page. An optional key written at its zero value would raise it.
  ASSERT_FALSE(json::parseJSON(json::toJSON(p), doc));
  EXPECT_EQ(doc.size(), 32u);  // the always-written keys only
  EXPECT_EQ(doc["is_external"], true);
  EXPECT_EQ(doc["redirect_to"], "https://other.org/home");
}

// Pins which keys each small record always writes. Empty strings and zeros can be dropped while
// false booleans stay: an empty SitemapIssue has no status but does have "in_crawl":false. Empty
// lists differ by record too: CompareReport writes null for its rows, IssueRecord writes [] for
// its URLs. A reader of this JSON may depend on either form.
TEST(RecordsJsonTest, SmallRecordsExactBytes) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {json::toJSON(SitemapIssue{}), R"({"url":"","issue":"","in_crawl":false,"in_sitemap":false})"},
      {json::toJSON(SitemapIssue{"https://e.com/", "not_in_sitemap", "", 200, 1, true, false}),
       R"({"url":"https://e.com/","issue":"not_in_sitemap","status":200,"crawl_depth":1,)"
       R"("in_crawl":true,"in_sitemap":false})"},
      {json::toJSON(RedirectIssue{}), R"({"url":"","issue":""})"},
      {json::toJSON(CanonicalIssue{}), R"({"url":"","issue":""})"},
      {json::toJSON(HreflangIssue{}), R"({"url":"","issue":""})"},
      {json::toJSON(CompareRow{}), R"({"url":"","change":""})"},
      {json::toJSON(MetaTag{}), R"({"name":"","content":""})"},
      {json::toJSON(CompareReport{}), R"({"version":"","created_at":"","rows":null})"},
      {json::toJSON(LinkRecord{}),
       R"({"source":"","target":"","anchor":"","rel":"","type":"","depth":0,"is_internal":false})"},
      {json::toJSON(IssueRecord{}),
       R"({"code":"","severity":"","title":"","description":"","how_to_fix":"","urls":[],)"
       R"("count":0,"source":""})"},
      {json::toJSON(SitemapDiscoveryError{}), R"({"stage":"","message":""})"},
      {json::toJSON(SitemapDiscoveryLimit{}), R"({"kind":"","limit":0,"occurrences":0})"},
      {json::toJSON(SitemapDiscoveryMetadata{}),
       R"({"partial":false,"robots_found":false,"fallback_used":false,"documents_requested":0,)"
       R"("documents_parsed":0,"visited_documents":0,"skipped_visited":0,"cycles_detected":0,)"
       R"("max_depth_reached":0,"bytes_read":0,"wire_bytes_read":0,"robots_bytes_read":0})"},
  };
  // EXPECT keeps the loop going, so one run reports every record whose text has changed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RecordsJsonTest, CrawlParamsWritesEveryKey) {
  std::string text = json::toJSON(CrawlParams{});
  // The same 37 keys as for the filled record, which shows that no setting is dropped at its zero
  // value.
  EXPECT_EQ(keyCount(text), 37u);
  // Sixty characters end inside the fifth key name. That is enough to fix the order and the
  // camel-case spelling of the first keys, unlike the snake_case of the other records.
  EXPECT_EQ(text.substr(0, 60), R"({"url":"","listMode":false,"urlList":"","maxPages":0,"maxDep)");
  EXPECT_NE(text.find(R"("uniquePercent":0,"contentWatchKey":"")"), std::string::npos);
  EXPECT_NE(text.find(R"("crawlDelayMs":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("renderShots":false})"), std::string::npos);

  // A start request that leaves keys out reads them as their zero values.
  CrawlParams p;
  ASSERT_FALSE(json::readJSON(R"({"url":"https://e.com","useSitemap":true})", p));
  EXPECT_EQ(p.URL, "https://e.com");
  EXPECT_TRUE(p.UseSitemap);
  EXPECT_EQ(p.Workers, 0);
  EXPECT_FALSE(p.IgnoreFragments);
}

TEST(RecordsJsonTest, EmptySiteInfoLeavesOutTheOptionalKeys) {
  std::string text = json::toJSON(SiteInfo{});
  // The name is searched with its quotes, so a longer key that merely contains it does not count
  // as a match.
  for (const char* k :
       {"crawl_coverage_expected", "crawl_coverage_percent", "crawl_coverage_message",
        "render_fallback_attempts", "render_fallback_warning", "indexing_block_reason",
        "site_profile", "landing_like", "spa_detected", "js_route_count", "js_only_link_count"}) {
    EXPECT_EQ(text.find(std::string("\"") + k + "\""), std::string::npos) << k;
  }
  // The nested discovery record is written even when nothing was discovered, while its neighbours
  // with optional keys vanish.
  EXPECT_NE(text.find(R"("sitemap_count":0,"sitemap_discovery":{"partial":false,)"),
            std::string::npos);
  // An empty list under an always-written key comes out as null here, not as [], so a reader has
  // to accept null.
  EXPECT_NE(text.find(R"("robots_issues":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("indexing_blocked":false,"ip":"")"), std::string::npos);
  EXPECT_NE(text.find(R"("all_meta":null,"ext_scripts":0)"), std::string::npos);
  // The last 20 characters are exactly this key, its value and the closing brace, which proves
  // that nothing is written after it.
  EXPECT_EQ(text.substr(text.size() - 20), R"(,"nofollow_links":0})");
  // Both null and [] read as an empty list.
  SiteInfo s;
  ASSERT_FALSE(json::readJSON(R"({"dns_a":null,"dns_mx":[],"h2s":["a"]})", s));
  EXPECT_TRUE(s.DNSRecordsA.empty());
  EXPECT_TRUE(s.DNSRecordsMX.empty());
  EXPECT_EQ(s.H2s, std::vector<std::string>{"a"});
}

// Each count equals the number of fields its full...() helper sets. Adding a field means updating
// the writer, the reader, the helper and this number together; forgetting the writer or the helper
// shows up here, forgetting the reader in RecordsReadBackEqual.
TEST(RecordsJsonTest, FullRecordsCarryEveryField) {
  struct Case {
    std::string name;
    std::string text;
    size_t keys;
  } cases[] = {
      {"PageResult", json::toJSON(fullPage()), 78},
      {"LinkRecord", json::toJSON(fullLink()), 23},
      {"CrawlParams", json::toJSON(fullParams()), 37},
      {"SitemapDiscoveryMetadata", json::toJSON(fullDiscovery()), 17},
      {"SiteInfo", json::toJSON(fullSite()), 99},
      {"IssueRecord", json::toJSON(fullIssue()), 11},
      {"CompareReport", json::toJSON(fullCompare()), 15},
  };
  for (const auto& c : cases) EXPECT_EQ(keyCount(c.text), c.keys) << c.name;
}

// Empty records check that left-out keys and null lists come back as zero values; filled ones
// check that each value survives in both layouts.
TEST(RecordsJsonTest, RecordsReadBackEqual) {
  expectRoundTrip(PageResult{});
  expectRoundTrip(fullPage());
  expectRoundTrip(LinkRecord{});
  expectRoundTrip(fullLink());
  expectRoundTrip(MetaTag{"og:title", "x"});
  expectRoundTrip(CrawlParams{});
  expectRoundTrip(fullParams());
  expectRoundTrip(SiteInfo{});
  expectRoundTrip(fullSite());
  expectRoundTrip(fullDiscovery());
  expectRoundTrip(RedirectIssue{"https://e.com/a", "https://e.com/c", "redirect_chain", "2 hops",
                                {"https://e.com/a", "https://e.com/b"}, 301, 200, 2});
  expectRoundTrip(CanonicalIssue{"https://e.com/a", "https://o.org/", "canonical_external", "d",
                                 {"x"}, 200, 404, 1, true});
  expectRoundTrip(HreflangIssue{"https://e.com/a", "https://e.com/en", "en", "hreflang_no_return",
                                "d", 200, 404, 3});
  expectRoundTrip(SitemapIssue{"https://e.com/a", "sitemap_non_200", "d", 404, 2, true, true});
  expectRoundTrip(IssueRecord{});
  expectRoundTrip(fullIssue());
  expectRoundTrip(CompareReport{});
  expectRoundTrip(fullCompare());
  // The empty record between two full ones would show values leaking from one list item into the
  // next. The empty list below covers a top-level value without items.
  expectRoundTrip(std::vector<PageResult>{fullPage(), PageResult{}, fullPage()});
  expectRoundTrip(std::vector<LinkRecord>{});
}

TEST(RecordsJsonTest, IndentedRecordLayout) {
  // Four empty fields are left out without leaving a blank line or a stray comma. Indentation is
  // two spaces per level.
  EXPECT_EQ(json::toJSON(CompareRow{"u", "new_url", "", "", "", "info"}, true),
            "{\n  \"url\": \"u\",\n  \"change\": \"new_url\",\n  \"severity\": \"info\"\n}");
  EXPECT_EQ(json::toJSON(std::vector<MetaTag>{{"a", "b"}}, true),
            "[\n  {\n    \"name\": \"a\",\n    \"content\": \"b\"\n  }\n]");
  // An empty list stays on one line even when indenting.
  EXPECT_EQ(json::toJSON(std::vector<MetaTag>{}, true), "[]");
}

TEST(RecordsJsonTest, TolerantReading) {
  // null lists, wrong-typed values, unknown keys and missing keys all read as zero values.
  const char* text = R"({
    "url": "https://e.com/", "status": "200", "redirect_to": null, "crawl_depth": 2.5,
    "crawl_path": null, "outlinks": ["a", 5, null, "b"], "external_links": "x",
    "link_score": "high", "readability": 12, "is_https": 1, "has_schema": true,
    "title": ["t"], "size_bytes": 18446744073709551615, "load_time_ms": -7,
    "unknown": {"deep": [1, 2, {"x": null}]}, "word_count": 1e3
  })";
  PageResult p;
  // Preset so that the wrong-typed title in the text must clear it: reading resets the whole
  // record and does not merge into old values.
  p.Title = "stale";
  ASSERT_FALSE(json::readJSON(text, p));
  EXPECT_EQ(p.URL, "https://e.com/");
  // Numbers are not converted from strings: "200" reads as 0. Likewise a depth of 2.5 is not cut
  // to 2.
  EXPECT_EQ(p.Status, 0);
  EXPECT_EQ(p.Depth, 0);
  EXPECT_TRUE(p.CrawlPath.empty());
  // Items of the wrong type become empty strings instead of being removed, so "b" stays at index
  // 3.
  EXPECT_EQ(p.Outlinks, (std::vector<std::string>{"a", "", "", "b"}));
  EXPECT_TRUE(p.ExternalOut.empty());
  EXPECT_EQ(p.LinkScore, 0);
  // A whole number is accepted for a fractional field, but not the other way round.
  EXPECT_EQ(p.Readability, 12);
  // The number 1 does not count as true; only a JSON boolean sets the field.
  EXPECT_FALSE(p.IsHTTPS);
  EXPECT_TRUE(p.HasSchema);
  EXPECT_EQ(p.Title, "");
  // 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum. It reads as 0 and does not
  // wrap to -1; the negative load time fits and is kept.
  EXPECT_EQ(p.Size, 0);
  EXPECT_EQ(p.LoadTime, -7);
  // 1e3 equals 1000, but the exponent makes it a floating-point value to the parser, so the
  // integer field stays 0.
  EXPECT_EQ(p.WordCount, 0);

  // A record that is not an object reads as an empty record; so does a list item.
  std::vector<PageResult> rows;
  ASSERT_FALSE(json::readJSON(R"([{"url":"a"}, 7, null, {"url":"b"}])", rows));
  // Items that are not objects keep their place as empty records, so the row with "b" is still the
  // fourth.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].URL, "a");
  EXPECT_TRUE(rows[1] == PageResult{});
  EXPECT_EQ(rows[3].URL, "b");
  // A valid document of the wrong kind is not an error. The list is emptied, so the four rows read
  // before do not remain.
  ASSERT_FALSE(json::readJSON(R"({"not":"a list"})", rows));
  EXPECT_TRUE(rows.empty());

  // Nested records and maps.
  SiteInfo s;
  ASSERT_FALSE(json::readJSON(
      R"({"sitemap_discovery": {"errors": [{"stage": "fetch"}, "junk"], "limits": 3},
          "all_meta": [{"name": "a", "content": 1}]})",
      s));
  // The same tolerance applies inside nested records: "junk" becomes an empty error entry, while
  // the number given for the limits yields an empty list.
  ASSERT_EQ(s.SitemapDiscovery.Errors.size(), 2u);
  EXPECT_EQ(s.SitemapDiscovery.Errors[0].Stage, "fetch");
  EXPECT_TRUE(s.SitemapDiscovery.Limits.empty());
  ASSERT_EQ(s.AllMeta.size(), 1u);
  EXPECT_EQ(s.AllMeta[0].Name, "a");
  EXPECT_EQ(s.AllMeta[0].Content, "");

  IssueRecord r;
  ASSERT_FALSE(json::readJSON(R"({"code":"x","evidence":[1],"data":{"k":{"n":[1]}}})", r));
  // Evidence must be an object, so an array is replaced by null. Data is an object and keeps its
  // nested content unchanged.
  EXPECT_TRUE(r.Evidence.is_null());
  EXPECT_EQ(json::toJSON(r.Data), R"({"k":{"n":[1]}})");
}

TEST(RecordsJsonTest, SyntaxAndDepthErrorsLeaveTheTargetUnchanged) {
  // Builds 100000 nested but properly closed arrays, so only a depth limit can reject them.
  // Without one, a recursive parser could exhaust the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  nlohmann::json doc;
  Error err = json::parseJSON(deep, doc);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("nested deeper"), std::string::npos) << err.text();

  std::string deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects += R"({"a":)";
  PageResult p;
  p.URL = "kept";
  EXPECT_TRUE(json::readJSON(deep, p));
  // The url comes before the part that fails, so it would already have been stored if values were
  // assigned while parsing. That p still says "kept" shows the target is touched only after the
  // whole text has parsed.
  EXPECT_TRUE(json::readJSON(R"({"url":"x","unknown":)" + deepObjects, p));
  EXPECT_EQ(p.URL, "kept");

  // Covers empty input, an unclosed object, text after the value, trailing commas, a cut-off
  // literal and a raw line break inside a string. Wrong types are tolerated elsewhere, but broken
  // syntax is always an error here.
  for (const char* bad : {"", "{", R"({"url":"x"} trailing)", R"({"url":"x",})", "[1,]",
                          "nul",
                          "{\"url\":\"a\nb\"}"}) {
    EXPECT_TRUE(json::readJSON(bad, p)) << bad;
  }
  EXPECT_EQ(p.URL, "kept");
}

// A current key wins when it holds something; an empty code, an empty list or a zero count falls
// back to the older key. If no count is found either way, the number of URLs is used. In the
// fourth case the empty urls give way to one affected URL, and count 0 with no affected_count
// becomes 1. In the second, 7 beats 9.
TEST(RecordsJsonTest, IssueRecordReadsOlderKeys) {
  struct Case {
    const char* text;
    std::string code;
    size_t urls;
    int64_t count;
  } cases[] = {
      {R"({"issue_code":"old_code","affected_urls":["a","b","c"]})", "old_code", 3, 3},
      {R"({"code":"new","issue_code":"old","count":7,"affected_count":9})", "new", 0, 7},
      {R"({"code":"","issue_code":"old","affected_count":9})", "old", 0, 9},
      {R"({"code":"c","urls":[],"affected_urls":["x"],"count":0})", "c", 1, 1},
      {R"({"code":"c","urls":["u"],"affected_urls":["x","y"]})", "c", 1, 1},
  };
  for (const auto& c : cases) {
    // A new record for each case, so nothing read from one text can hide a missing value in the
    // next.
    IssueRecord r;
    ASSERT_FALSE(json::readJSON(c.text, r)) << c.text;
    EXPECT_EQ(r.Code, c.code) << c.text;
    EXPECT_EQ(r.URLs.size(), c.urls) << c.text;
    EXPECT_EQ(r.Count, c.count) << c.text;
  }
  // Writing always uses the current keys.
  IssueRecord r;
  ASSERT_FALSE(json::readJSON(R"({"issue_code":"old","affected_urls":["a"]})", r));
  EXPECT_EQ(json::toJSON(r),
            R"({"code":"old","severity":"","title":"","description":"","how_to_fix":"",)"
            R"("urls":["a"],"count":1,"source":""})");
}

TEST(RecordsJsonTest, StreamingWriterProducesTheSameText) {
  // Fifty full pages make the text long enough to be handed over in many pieces.
  std::vector<PageResult> rows(50, fullPage());
  std::string streamed;
  size_t pieces = 0;
  json::Writer w(
      [&](std::string_view piece) {
        // Each piece is appended at once, so the callback keeps no view into the writer's memory
        // after it returns.
        streamed.append(piece);
        ++pieces;
      },
      true, 4096);
  json::write(w, rows);
  // Hands over what the writer still holds; comparing before this call could miss the end of the
  // text.
  w.flush();
  EXPECT_EQ(streamed, json::toJSON(rows, true));
  // More than ten pieces shows that the text really arrives in parts and not as one finished
  // string.
  EXPECT_GT(pieces, 10u);
}
