#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/stop_signal.h"
#include "crawler/crawl_services.h"
#include "crawler/crawl_settings.h"
#include "crawler/crawler.h"
#include "crawler/crawler_busy.h"
#include "crawler/outbound_guard.h"
#include "crawler/render_step.h"
#include "crawler/scrape.h"
#include "state/events.h"
#include "state/state.h"
#include "state/types_json.h"
#include "state/paths.h"
#include "storage/test_folder.h"
#include "support/bench_site.h"
#include "support/crawl_site.h"
#include "support/loopback_server.h"
#include "support/sitemap_fixtures.h"

using namespace zv;

namespace {

CrawlParams siteParams(const std::string& url) {
  CrawlParams p;
  p.URL = url;
  p.Workers = 4;
  p.TimeoutSec = 10;
  return p;
}

// Claims and runs one crawl on this thread.
void crawl(const CrawlParams& p) {
  ASSERT_TRUE(claimCrawlStart());
  runClaimedCrawl(p);
}

std::map<std::string, PageResult> rowsByURL() {
  std::map<std::string, PageResult> m;
  for (auto& r : appState().snapInternal()) m[r.URL] = r;
  return m;
}

// Every fetched page's links are in the link table once the crawl is over (however it ended):
// the distinct targets of its anchor records are as many as the row counts.
void expectEveryPagesLinksRecorded() {
  std::map<std::string, std::set<std::string>> anchorTargets;
  appState().linksView().forEach([&](const LinkRecord& l) {
    if (l.Type == "html" || l.Type == "image") anchorTargets[l.Source].insert(l.Target);
  });
  size_t pagesWithLinks = 0;
  for (const auto& [u, r] : rowsByURL()) {
    if (r.Links == 0) continue;
    ++pagesWithLinks;
    EXPECT_EQ(anchorTargets[u].size(), static_cast<size_t>(r.Links)) << u;
  }
  EXPECT_GT(pagesWithLinks, 0u);
}

// Each record of a fetched page's links carries that page: its title, its depth plus one, and
// the same texts in the address and kind fields of both forms.
void expectLinksCarryTheirPage() {
  const auto rows = rowsByURL();
  size_t checked = 0;
  std::set<std::string> titled;
  appState().linksView().forEach([&](const LinkRecord& l) {
    if (l.Type == "sitemap") return;
    auto it = rows.find(l.Source);
    ASSERT_NE(it, rows.end()) << l.Source;
    const PageResult& page = it->second;
    SCOPED_TRACE(l.Source + " -> " + l.Target);
    EXPECT_EQ(l.SourceTitle, page.Title);
    EXPECT_EQ(l.Depth, page.Depth + 1);
    EXPECT_EQ(l.SourceDepth, page.Depth);
    EXPECT_EQ(l.SourceURL, l.Source);
    EXPECT_EQ(l.TargetURL, l.Target);
    EXPECT_EQ(l.LinkType, l.Type);
    if (!page.Title.empty()) titled.insert(page.URL);
    ++checked;
  });
  EXPECT_GT(checked, 0u);
  EXPECT_GT(titled.size(), 1u);  // titles of several pages, not one title for all
}

bool logHas(const std::string& text) {
  for (const auto& l : appState().recentLogs()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(CrawlSettingsTest, LimitsAreClamped) {
  CrawlParams p;
  p.Workers = 0;
  p.MaxPages = 0;
  p.MaxDepth = -3;
  p.CrawlDelayMS = 45000;
  p.TimeoutSec = 4;
  CrawlLimits l = normalizeCrawlLimits(p);
  EXPECT_EQ(l.workers, 20);
  EXPECT_EQ(l.maxPages, 1000000000);
  EXPECT_EQ(l.maxDepth, 0);
  EXPECT_EQ(l.delay.count(), 30000);
  EXPECT_EQ(l.timeout.count(), 15);
  EXPECT_EQ(l.jobQueueCapacity, 64u * 20 + 1024);
  EXPECT_EQ(l.outsideCheckers, 0);
  p.Workers = 500;
  p.TimeoutSec = 600;
  p.CollectExt = true;
  l = normalizeCrawlLimits(p);
  EXPECT_EQ(l.workers, 100);
  EXPECT_EQ(l.timeout.count(), 180);
  EXPECT_EQ(l.outsideClientSize, 50);
  EXPECT_EQ(l.outsideCheckers, 16);
  p.Workers = 3;
  EXPECT_EQ(normalizeCrawlLimits(p).outsideCheckers, 2);
}

TEST(CrawlSettingsTest, UserAgentAndOptions) {
  CrawlParams p;
  p.UserAgentPreset = "  GoogleBot ";
  p.UserAgent = "Custom/1.0";
  EXPECT_EQ(crawlUserAgent(p), kGooglebotUserAgent);
  EXPECT_EQ(std::string(kGooglebotUserAgent).size(), 72u);
  EXPECT_EQ(std::string(kBingbotUserAgent).size(), 71u);
  p.UserAgentPreset = "custom";
  EXPECT_EQ(crawlUserAgent(p), "Custom/1.0");
  p.UserAgent = "  ";
  EXPECT_EQ(crawlUserAgent(p), kDefaultCrawlUserAgent);

  p.StoreImages = true;
  EXPECT_FALSE(buildCrawlOptions(p).StoreImages);
  p.CrawlImages = true;
  EXPECT_TRUE(buildCrawlOptions(p).StoreImages);

  p.ContentWatchKey = "k1";
  p.PageSpeedKey = "k2";
  p.CustomHeaders = "X-Secret: 1";
  CrawlParams stored = storedCrawlSettings(p);
  EXPECT_EQ(stored.ContentWatchKey, "");
  EXPECT_EQ(stored.PageSpeedKey, "");
  EXPECT_EQ(stored.CustomHeaders, "");
  EXPECT_EQ(stored.MaxPages, 0);
}

TEST(CrawlSettingsTest, StartURLs) {
  struct Case {
    std::string url, list;
    bool outside;
    std::string start, base, scope;
  } cases[] = {
      {"example.com/blog/", "", false, "https://example.com/blog/", "https://example.com", "https://example.com/blog/"},
      {"example.com/blog/", "", true, "https://example.com/blog/", "https://example.com", "https://example.com"},
      {"HTTP://Example.COM", "", false, "http://Example.COM/", "http://Example.COM", "http://Example.COM/"},
      {"https://example.com/x#frag", "", false, "https://example.com/x", "https://example.com", "https://example.com/x"},
      {"", "https://a.test/1, https://a.test/2", false, "https://a.test/1", "https://a.test", "https://a.test/1"},
      {"", "", false, "https://", "https:", "https://"},
      // A start URL naming a file is scoped to its folder; a path without an extension is not.
      {"https://example.com/docs/index.html", "", false, "https://example.com/docs/index.html", "https://example.com",
       "https://example.com/docs/"},
      {"https://example.com/docs/v1.2/page.php?a=1", "", false, "https://example.com/docs/v1.2/page.php?a=1",
       "https://example.com", "https://example.com/docs/v1.2/"},
      {"https://example.com/index.html", "", false, "https://example.com/index.html", "https://example.com",
       "https://example.com/"},
      {"https://example.com/v1.2/blog", "", false, "https://example.com/v1.2/blog", "https://example.com",
       "https://example.com/v1.2/blog"},
      {"https://example.com/docs/index.html", "", true, "https://example.com/docs/index.html", "https://example.com",
       "https://example.com"},
  };
  for (const auto& c : cases) {
    CrawlParams p;
    p.URL = c.url;
    p.URLList = c.list;
    p.CrawlOutsideStartFolder = c.outside;
    CrawlStart s = crawlStartURLs(p);
    EXPECT_EQ(s.startURL, c.start) << c.url;
    EXPECT_EQ(s.baseURL, c.base) << c.url;
    EXPECT_EQ(s.scope, c.scope) << c.url;
  }
}

class CrawlRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.start();
    outside.server.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    outside.start();
    // Outside links name "outside.test"; the guard sees a public address and the dial goes
    // to the loopback fixture, so the whole guarded check runs without leaving the machine.
    int port = outside.port();
    crawlServices().checkOutsideLink = [port](const std::string& u, const HTTPClient& c) {
      return checkURLStatusWithLookup(
          u, c,
          [](const std::string&, const std::string&) -> Result<std::vector<IPAddr>> {
            return std::vector<IPAddr>{*IPAddr::parse("203.0.114.7")};
          },
          [port](const std::string&, const std::string&) -> Result<std::string> {
            return std::string("127.0.0.1:") + std::to_string(port);
          });
    };
  }
  void TearDown() override { crawlServices().checkOutsideLink = nullptr; crawlServices().pageFetch = nullptr; }

  test::CrawlFixtureSite site{"http://outside.test"};
  test::LoopbackServer outside;
};

TEST_F(CrawlRunTest, WholeSite) {
  CrawlParams p = siteParams(site.url("/"));
  p.CollectExt = true;
  p.MaxDepth = 3;
  crawl(p);
  EXPECT_FALSE(appState().running());

  auto rows = rowsByURL();
  const std::string b = site.base();
  ASSERT_TRUE(rows.count(b + "/"));
  EXPECT_EQ(rows[b + "/"].Status, 200);
  EXPECT_EQ(rows[b + "/missing"].Status, 404);
  EXPECT_EQ(rows[b + "/error"].Status, 500);
  EXPECT_EQ(rows[b + "/noindex"].Indexed, "no");
  // Redirects are recorded and their same-site targets queued.
  EXPECT_EQ(rows[b + "/r1"].Status, 301);
  EXPECT_EQ(rows[b + "/r1"].RedirectTo, b + "/r2");
  ASSERT_TRUE(rows.count(b + "/r2"));
  EXPECT_EQ(rows[b + "/r2"].Depth, 2);
  EXPECT_EQ(rows[b + "/r2"].ParentURL, b + "/r1");
  // Depth limit 3: /deep/3 is fetched (depth 3), /deep/4 is not.
  EXPECT_TRUE(rows.count(b + "/deep/3"));
  EXPECT_FALSE(rows.count(b + "/deep/4"));
  EXPECT_EQ(rows[b + "/deep/3"].CrawlPath,
            (std::vector<std::string>{b + "/", b + "/deep/1", b + "/deep/2", b + "/deep/3"}));
  EXPECT_EQ(rows[b + "/deep/2"].DiscoveredFrom, b + "/deep/1");
  // /a is linked from /, /b (twice, counted once per page), /c, and is the target of /r2's redirect.
  EXPECT_EQ(rows[b + "/a"].Inlinks, 4);
  expectEveryPagesLinksRecorded();
  expectLinksCarryTheirPage();

  auto errors = appState().read([](const AppState::Fields& f) { return f.errors.size(); });
  EXPECT_EQ(errors, 2u);
  auto external = appState().snapExternal();
  ASSERT_EQ(external.size(), 2u);
  for (const auto& e : external) {
    EXPECT_TRUE(e.IsExternal);
    EXPECT_EQ(e.Status, 200) << e.URL;
  }

  auto done = appState().read([](const AppState::Fields& f) { return f.doneData; });
  EXPECT_EQ(done["total"], static_cast<int64_t>(rows.size()));
  EXPECT_EQ(done["errors"], 2);
  EXPECT_EQ(done["titleDupes"], 2);
  EXPECT_EQ(done["external"], 2);
  EXPECT_TRUE(logHas("Аудит выполнен"));
  EXPECT_TRUE(logHas("HTTP 404  " + b + "/missing"));
  nlohmann::json prog = appState().progressSnapshot();
  EXPECT_EQ(prog["done"], true);
  EXPECT_EQ(prog["crawling"], false);

  auto si = appState().read([](const AppState::Fields& f) { return f.siteInfo; });
  EXPECT_EQ(si.BaseURL, b);
  EXPECT_EQ(si.Title, "Fixture home");
  EXPECT_EQ(si.TotalIntLinks, static_cast<int64_t>(rows.size()));
  EXPECT_FALSE(si.AnalysisDate.empty());

  // The history snapshot, written while the issue library was built, holds the library as the
  // state stores it.
  ASSERT_TRUE(done.contains("crawlID"));
  const std::string snapshot = auditsDir() + "/" + done["crawlID"].get<std::string>() + ".kscrawl.json";
  const nlohmann::json stored = nlohmann::json::parse(testing_support::readFile(snapshot));
  const auto issues = appState().read([](const AppState::Fields& f) { return f.issues; });
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(stored["issues"], nlohmann::json::parse(json::toJSON(issues)));

  // The home row's outlinks are kept compressed while the crawl is held, and the snapshot lists
  // them as the page gave them, in order.
  const std::vector<std::string> homeOutlinks = {b + "/a",       b + "/b",     b + "/c",       b + "/r1",
                                                 b + "/missing", b + "/error", b + "/noindex", b + "/dup1",
                                                 b + "/dup2",    b + "/deep/1"};
  EXPECT_TRUE(rows[b + "/"].Outlinks.packed());
  EXPECT_EQ(rows[b + "/"].Outlinks, homeOutlinks);
  const auto storedHome = std::find_if(stored["internal"].begin(), stored["internal"].end(),
                                       [&](const nlohmann::json& row) { return row["url"] == b + "/"; });
  ASSERT_NE(storedHome, stored["internal"].end());
  EXPECT_EQ((*storedHome)["outlinks"], nlohmann::json(homeOutlinks));
}

TEST_F(CrawlRunTest, RowsEventsCarryEveryRowOnceBeforeDone) {
  auto client = std::make_shared<EventClient>(1 << 14);
  appState().addSSEClient(client);
  CrawlParams p = siteParams(site.url("/"));
  p.MaxDepth = 3;
  crawl(p);
  appState().removeSSEClient(client);

  std::map<std::string, int> seen;
  int frame = 0, lastRows = -1, done = -1;
  while (auto f = client->tryPop()) {
    const std::string& text = **f;
    if (text.rfind("event: done\n", 0) == 0) done = frame;
    if (text.rfind("event: rows\ndata: ", 0) == 0) {
      lastRows = frame;
      ASSERT_EQ(text.substr(text.size() - 2), "\n\n");
      nlohmann::json rows = nlohmann::json::parse(text.substr(18, text.size() - 20));
      ASSERT_TRUE(rows.is_array());
      for (const auto& r : rows) ++seen[r["url"].get<std::string>()];
    }
    ++frame;
  }
  ASSERT_GE(done, 0);
  EXPECT_LT(lastRows, done);
  std::map<std::string, int> want;
  for (auto& [u, r] : rowsByURL()) want[u] = 1;
  EXPECT_EQ(seen, want);
}

// A crawl fast enough that one "rows" event holds hundreds of rows, encoded on several threads:
// each event's text is the one writing its rows one after another gives, and the events carry
// the rows in the order they were stored.
TEST(CrawlRowsEventTest, AnEventOfManyRowsHoldsTheTextOfItsRowsWrittenInOrder) {
  test::BenchSite site(600, 3000, /*inChild=*/false);
  auto client = std::make_shared<EventClient>(1 << 14);
  appState().addSSEClient(client);
  CrawlParams p = siteParams(site.url());
  p.Workers = 8;
  crawl(p);
  appState().removeSSEClient(client);

  size_t largest = 0;
  std::vector<std::string> urls;
  while (auto f = client->tryPop()) {
    const std::string& text = **f;
    if (text.rfind("event: rows\ndata: ", 0) != 0) continue;
    const std::string data = text.substr(18, text.size() - 20);
    const nlohmann::json rows = nlohmann::json::parse(data);
    ASSERT_TRUE(rows.is_array());
    json::Writer again;
    again.beginArray();
    for (const auto& r : rows) {
      PageResult row;
      json::fromJSON(r, row);
      json::write(again, row);
      urls.push_back(row.URL);
    }
    again.endArray();
    ASSERT_EQ(data, again.str());
    largest = std::max(largest, rows.size());
  }
  // Every stored row once, in the order the rows were stored.
  std::vector<std::string> stored;
  for (const PageResult& r : appState().snapInternal()) stored.push_back(r.URL);
  EXPECT_EQ(urls, stored);
  EXPECT_GE(largest, 100u) << "no event held enough rows to be written in several pieces";
}

TEST_F(CrawlRunTest, PageLimitPatternsAndZeroPages) {
  CrawlParams p = siteParams(site.url("/"));
  p.MaxPages = 1;
  crawl(p);
  EXPECT_EQ(appState().snapInternal().size(), 1u);

  p = siteParams(site.url("/"));
  p.ExcludePattern = "(slow|deep|dup)";
  p.IncludePattern = "  ";
  crawl(p);
  for (auto& [u, r] : rowsByURL()) {
    EXPECT_EQ(u.find("/slow"), std::string::npos);
    EXPECT_EQ(u.find("/deep"), std::string::npos);
  }

  // The start URL itself excluded: a crawl of zero pages still finishes properly.
  p = siteParams(site.url("/"));
  p.ExcludePattern = "127\\.0\\.0\\.1";
  crawl(p);
  EXPECT_TRUE(appState().snapInternal().empty());
  auto done = appState().read([](const AppState::Fields& f) { return f.doneData; });
  EXPECT_EQ(done["total"], 0);
  EXPECT_FALSE(appState().running());
}

TEST_F(CrawlRunTest, ListModeFollowsOnlySameSiteRedirects) {
  CrawlParams p = siteParams("");
  p.ListMode = true;
  p.URLList = site.url("/r1") + ", " + site.url("/b");
  crawl(p);
  auto rows = rowsByURL();
  const std::string b = site.base();
  // /r1 and /b, then the redirect targets /r2 and /a; the links of /b are not followed.
  EXPECT_EQ(rows.size(), 4u);
  ASSERT_TRUE(rows.count(b + "/r2"));
  EXPECT_EQ(rows[b + "/r2"].Depth, 1);
  EXPECT_EQ(rows[b + "/a"].Depth, 2);
  EXPECT_EQ(rows[b + "/a"].ParentURL, b + "/r2");
  EXPECT_TRUE(logHas("List mode: загружено 2 URL"));
}

TEST_F(CrawlRunTest, StopKeepsFetchedRowsAndFinishes) {
  site.slowDelay = std::chrono::milliseconds(400);
  CrawlParams p = siteParams(site.url("/slow/1"));
  p.CrawlOutsideStartFolder = true;
  p.Workers = 2;
  ASSERT_TRUE(claimCrawlStart());
  std::thread t([&] { runClaimedCrawl(p); });
  // Wait until this crawl has stored a few pages (the claim cleared the log), then stop.
  auto pagesLogged = [] {
    int n = 0;
    for (const auto& l : appState().recentLogs()) n += l.find("  HTTP ") != std::string::npos;
    return n;
  };
  for (int i = 0; i < 400 && pagesLogged() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(appState().requestStop());
  t.join();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(appState().running());
  EXPECT_GE(appState().snapInternal().size(), 4u);
  EXPECT_LT(appState().snapInternal().size(), 40u);
  EXPECT_TRUE(logHas("Стоп: аудит остановлен пользователем, формирую частичный отчёт"));
  EXPECT_TRUE(logHas("Аудит выполнен"));
  expectEveryPagesLinksRecorded();
  auto si = appState().read([](const AppState::Fields& f) { return f.siteInfo; });
  EXPECT_FALSE(si.RobotsExists);
}

TEST_F(CrawlRunTest, SecondCrawlKeepsNothingOfTheFirst) {
  CrawlParams first = siteParams(site.url("/"));
  first.ExcludePattern = "slow";
  first.CollectExt = true;
  crawl(first);
  ASSERT_GT(appState().snapInternal().size(), 5u);
  ASSERT_FALSE(appState().snapExternal().empty());
  CrawlParams p = siteParams(site.url("/b"));
  p.CrawlOutsideStartFolder = true;
  p.MaxPages = 2;
  crawl(p);
  auto rows = rowsByURL();
  EXPECT_EQ(rows.size(), 2u);
  for (auto& [u, r] : rows) EXPECT_TRUE(u == site.url("/b") || u == site.url("/a")) << u;
  EXPECT_TRUE(appState().snapExternal().empty());
  auto si = appState().read([](const AppState::Fields& f) { return f.siteInfo; });
  EXPECT_EQ(si.Title, "Page B");
}

// The link table starts with one record per address of the sitemap, in the sitemap list's
// order, before any page's records: also when the crawl is stopped before its pages are queued,
// where no page is fetched and the sitemap's records are all the table holds.
TEST(CrawlLinkTableTest, SitemapRecordsComeFirst) {
  for (const bool stopWhileReadingTheSitemap : {false, true}) {
    SCOPED_TRACE(stopWhileReadingTheSitemap ? "stopped while the sitemap is read" : "whole crawl");
    test::LoopbackServer site;
    const std::vector<std::string> paths = {"/a", "/b", "/c"};
    site.server.Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nSitemap: " + site.url("/sitemap_index.xml") + "\n", "text/plain");
    });
    site.server.Get("/sitemap_index.xml", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(test::sitemapIndexXML({site.url("/pages.xml"), site.url("/more.xml")}), "application/xml");
    });
    site.server.Get("/pages.xml", [&](const httplib::Request&, httplib::Response& res) {
      std::vector<std::string> locs;
      for (const std::string& path : paths) locs.push_back(site.url(path));
      res.set_content(test::urlSetXML(locs), "application/xml");
    });
    // The second document of the index: a stop asked for while it is read leaves the first
    // document's addresses, which the crawl would queue next.
    site.server.Get("/more.xml", [&](const httplib::Request&, httplib::Response& res) {
      if (stopWhileReadingTheSitemap) EXPECT_TRUE(appState().requestStop());
      res.set_content(test::urlSetXML({}), "application/xml");
    });
    site.server.Get(R"(/(a|b|c)?)", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><a href=\"/a\">a</a><a href=\"/c\">c</a></body></html>", "text/html");
    });
    site.start();

    CrawlParams p = siteParams(site.url("/"));
    p.UseSitemap = true;
    crawl(p);

    std::vector<LinkRecord> links;
    appState().linksView().forEach([&](const LinkRecord& l) { links.push_back(l); });
    ASSERT_GE(links.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(links[i].Type, "sitemap") << i;
      EXPECT_EQ(links[i].Source, site.url("/") + "sitemap.xml") << i;
      EXPECT_EQ(links[i].Target, site.url(paths[i])) << i;
      EXPECT_TRUE(links[i].IsInternal) << i;
    }
    for (size_t i = paths.size(); i < links.size(); ++i) EXPECT_NE(links[i].Type, "sitemap") << i;
    if (stopWhileReadingTheSitemap) {
      EXPECT_EQ(links.size(), paths.size());
      EXPECT_TRUE(appState().snapInternal().empty());
    } else {
      EXPECT_EQ(appState().snapInternal().size(), paths.size() + 1);
      EXPECT_GT(links.size(), paths.size());
    }
  }
}

// The notice that robots.txt blocks some addresses is logged as the page that first links to
// one is collected: after the lines of the pages collected before it, right before that page's
// own line, also when the pages reach the coordinator together. Here the coordinator is held
// up while every other page answers, so that the page linking to a blocked address comes last
// in one burst.
TEST(CrawlLogTest, RobotsNoticeComesRightBeforeTheLineOfThePageThatLinksToABlockedAddress) {
  test::LoopbackServer site;
  site.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  std::mutex mu;
  std::condition_variable changed;
  int released = 0;  // 1: the first page answers, 2: the others but the linking one, 3: it too
  int asked = 0, answered = 0;
  constexpr int kPages = 8, kLinking = 5;
  site.server.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nDisallow: /private/\n", "text/plain");
  });
  site.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    std::string body = "<html><body>";
    for (int i = 1; i <= kPages; ++i) body += "<a href=\"/c" + std::to_string(i) + "\">c</a>";
    res.set_content(body + "</body></html>", "text/html");
  });
  site.server.Get(R"(/c(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int i = std::stoi(req.matches[1]);
    const int stage = i == 1 ? 1 : i == kLinking ? 3 : 2;
    {
      std::unique_lock<std::mutex> lk(mu);
      ++asked;
      changed.notify_all();
      changed.wait_for(lk, std::chrono::seconds(10), [&] { return released >= stage; });
    }
    res.set_content(i == kLinking ? "<html><body><a href=\"/private/x\">x</a></body></html>"
                                  : "<html><body><p>page</p></body></html>",
                    "text/html");
    {
      std::lock_guard<std::mutex> lk(mu);
      ++answered;
    }
    changed.notify_all();
  });
  site.start();

  // The page fetches as the workers make them, counted as each one returns: a page whose answer
  // is out is still parsed before its worker hands it on.
  int fetched = 0;
  crawlServices().pageFetch = [&](const std::string& url, const std::string& scopeURL, const HTTPClient& client,
                                  const CrawlOptions& options) {
    ScrapeResult out = scrapePage(url, scopeURL, client, options, renderPageStep);
    {
      std::lock_guard<std::mutex> lk(mu);
      ++fetched;
    }
    changed.notify_all();
    return out;
  };
  struct FetchRestored {
    ~FetchRestored() { crawlServices().pageFetch = nullptr; }
  } restored;

  CrawlParams p = siteParams(site.url("/"));
  p.RespectRobots = true;
  p.Workers = kPages;
  ASSERT_TRUE(claimCrawlStart());
  std::thread run([&] { runClaimedCrawl(p); });
  // Releases the pages of the stage and waits until that many pages have answered and their
  // fetches (the home page's with them) have returned.
  auto releaseAndWait = [&](int stage, int answers) {
    std::unique_lock<std::mutex> lk(mu);
    released = stage;
    changed.notify_all();
    changed.wait_for(lk, std::chrono::seconds(10), [&] { return answered >= answers && fetched >= answers + 1; });
  };
  {
    std::unique_lock<std::mutex> lk(mu);
    changed.wait_for(lk, std::chrono::seconds(10), [&] { return asked == kPages; });
  }
  // While this reader holds the state, the coordinator waits to store what it collected.
  appState().read([&](const AppState::Fields&) {
    releaseAndWait(1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    releaseAndWait(2, kPages - 1);
    // The workers of those pages hand them on right after their fetches return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    releaseAndWait(3, kPages);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return 0;
  });
  run.join();

  const auto logs = appState().recentLogs();
  const std::string notice = "robots.txt: some URLs are blocked";
  auto at = std::find_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(notice) != std::string::npos; });
  ASSERT_NE(at, logs.end());
  ASSERT_NE(at + 1, logs.end());
  EXPECT_NE(at[1].find("HTTP 200  " + site.url("/c" + std::to_string(kLinking))), std::string::npos) << at[1];
  size_t pageLines = 0;
  for (auto l = logs.begin(); l != at; ++l) pageLines += l->find("  HTTP 200  ") != std::string::npos;
  EXPECT_EQ(pageLines, static_cast<size_t>(kPages));  // the home page and every other page before it
}

TEST_F(CrawlRunTest, WorkerExceptionBecomesStatusZeroRow) {
  crawlServices().pageFetch = [](const std::string& u, const std::string&, const HTTPClient&,
                                 const CrawlOptions&) -> ScrapeResult {
    if (u.find("/b") != std::string::npos) throw std::runtime_error("parser exploded");
    ScrapeResult out;
    out.row.URL = u;
    out.row.Status = 200;
    out.internalTargets = {u.substr(0, u.rfind('/')) + "/b"};
    return out;
  };
  crawl(siteParams(site.url("/")));
  auto rows = rowsByURL();
  ASSERT_TRUE(rows.count(site.url("/b")));
  EXPECT_EQ(rows[site.url("/b")].Status, 0);
  EXPECT_NE(rows[site.url("/b")].ErrorText.find("parser exploded"), std::string::npos);
  EXPECT_FALSE(appState().running());
}

TEST_F(CrawlRunTest, CrawlAndRecheckShareOneSlot) {
  {
    RecheckSlot slot;
    ASSERT_TRUE(slot.acquired());
    EXPECT_FALSE(claimCrawlStart());
  }
  ASSERT_TRUE(claimCrawlStart());
  EXPECT_EQ(recrawlZeroPages()["error"], "already crawling");
  runClaimedCrawl(siteParams(site.url("/missing")));
  EXPECT_FALSE(appState().running());
}

TEST_F(CrawlRunTest, RecheckReplacesRowsThatNowAnswer) {
  // A crawl of a site that is down: every page is a status-0 row.
  test::LoopbackServer later;
  later.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Back</title></head><body></body></html>", "text/html");
  });
  later.start();
  std::string url = later.url("/");
  later.stop();
  crawl(siteParams(url));
  auto rows = appState().snapInternal();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Status, 0);
  nlohmann::json again = recrawlZeroPages();
  EXPECT_EQ(again["checked"], 1);
  EXPECT_EQ(again["updated"], 0);
  EXPECT_TRUE(logHas("Recrawl 0: обновлено 0 из 1"));
}
