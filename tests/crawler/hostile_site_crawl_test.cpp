// Whole crawls of a fixture site with the pages real sites have that a crawl must survive: empty
// pages, a start URL that names a file, a start URL with a password.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "api/api.h"
#include "crawler/crawler.h"
#include "crawler/crawler_busy.h"
#include "platform/http.h"
#include "state/events.h"
#include "state/paths.h"
#include "state/state.h"
#include "support/loopback_server.h"
#include "support/route_call.h"

using namespace zv;

namespace {

const char* kUser = "auditor";
const char* kPassword = "Pa55-w0rd-8e1f";
const char* kBasicAuth = "Basic YXVkaXRvcjpQYTU1LXcwcmQtOGUxZg==";  // the two above, as the Authorization header sends them

std::string page(const std::string& title, const std::vector<std::string>& links) {
  std::string html = "<html><head><title>" + title + "</title></head><body>";
  for (const auto& l : links) html += "<a href=\"" + l + "\">" + l + "</a>";
  return html + "</body></html>";
}

// /            links empty, gone, a, docs/index.html (all relative)
// /empty       200 text/html, no body       /gone   404 text/html, no body
// /a           links b                      /b      a page
// /docs/index.html  links page1.html sub/page2.html ../outside.html
// With auth set every request must carry it; others get 401.
class HostileSite {
 public:
  explicit HostileSite(bool auth = false) : auth_(auth) {
    const std::map<std::string, std::string> pages = {
        {"/", page("Home", {"empty", "gone", "a", "docs/index.html"})},
        {"/a", page("A", {"b"})},
        {"/b", page("B", {})},
        {"/outside.html", page("Outside the docs", {})},
        {"/docs/index.html", page("Docs", {"page1.html", "sub/page2.html", "../outside.html"})},
        {"/docs/page1.html", page("Docs 1", {"index.html"})},
        {"/docs/sub/page2.html", page("Docs 2", {"../page1.html"})},
    };
    server_.server.Get(R"(/.*)", [this, pages](const httplib::Request& req, httplib::Response& res) {
      if (auth_ && req.get_header_value("Authorization") != kBasicAuth) {
        res.status = 401;
        res.set_content("", "text/html");
        return;
      }
      if (req.path == "/empty") return res.set_content("", "text/html");
      if (req.path == "/gone") {
        res.status = 404;
        return res.set_content("", "text/html; charset=utf-8");
      }
      auto it = pages.find(req.path);
      if (it == pages.end()) {
        res.status = 404;
        return res.set_content("no", "text/plain");
      }
      res.set_content(it->second, "text/html; charset=utf-8");
    });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  bool auth_;
  test::LoopbackServer server_;
};

void crawl(const std::string& start) {
  CrawlParams p;
  p.URL = start;
  p.Workers = 4;
  p.TimeoutSec = 10;
  ASSERT_TRUE(claimCrawlStart());
  runClaimedCrawl(p);
}

std::map<std::string, PageResult> rowsByURL() {
  std::map<std::string, PageResult> m;
  for (auto& r : appState().snapInternal()) m[r.URL] = r;
  return m;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Files under `dir` whose bytes hold `needle`.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& needle) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && readFile(it->path()).find(needle) != std::string::npos)
      out.push_back(it->path().string());
  }
  return out;
}

std::string answerOf(const http::Handler& handler, const std::string& method, const std::string& target,
                     const std::string& body = "") {
  return test::callRoute(handler, method, target, body).body;
}

}  // namespace

TEST(HostileSiteCrawl, EmptyPagesAreRowsAndTheCrawlGoesOn) {
  HostileSite site;
  crawl(site.url("/"));
  auto rows = rowsByURL();
  ASSERT_TRUE(rows.count(site.url("/empty")));
  ASSERT_TRUE(rows.count(site.url("/gone")));
  EXPECT_EQ(rows[site.url("/empty")].Status, 200);
  EXPECT_EQ(rows[site.url("/empty")].Title, "");
  EXPECT_EQ(rows[site.url("/gone")].Status, 404);
  for (const char* path : {"/", "/a", "/b", "/docs/index.html", "/docs/page1.html"})
    EXPECT_TRUE(rows.count(site.url(path))) << path;
  EXPECT_FALSE(appState().running());
}

TEST(HostileSiteCrawl, StartURLNamingAFileCrawlsItsFolder) {
  HostileSite site;
  crawl(site.url("/docs/index.html"));
  auto rows = rowsByURL();
  std::set<std::string> urls;
  for (auto& [u, r] : rows) urls.insert(u);
  EXPECT_EQ(urls, (std::set<std::string>{site.url("/docs/index.html"), site.url("/docs/page1.html"),
                                         site.url("/docs/sub/page2.html")}));
  // The page outside the folder is an outside link, not a crawled page.
  bool outsideLink = false;
  for (const auto& l : appState().snapLinks())
    if (l.TargetURL == site.url("/outside.html")) outsideLink = !l.IsInternal;
  EXPECT_TRUE(outsideLink);
}

TEST(HostileSiteCrawl, StartURLPasswordNeverLeavesTheProcess) {
  HostileSite site(true);
  const std::string hostPort = site.url("/").substr(7, site.url("/").size() - 8);
  const std::string start = std::string("http://") + kUser + ":" + kPassword + "@" + hostPort + "/";
  const std::string shown = std::string("http://") + kUser + ":xxxxx@" + hostPort;

  auto events = std::make_shared<EventClient>(100000);
  appState().addSSEClient(events);
  crawl(start);
  appState().removeSSEClient(events);

  // The real password went out with every request: every page answered.
  auto rows = rowsByURL();
  ASSERT_EQ(rows.size(), 9u);
  for (auto& [u, r] : rows) {
    EXPECT_EQ(u.rfind(shown + "/", 0), 0u) << u;
    EXPECT_NE(r.Status, 401) << u;
    for (const auto& step : r.CrawlPath.list()) EXPECT_EQ(step.rfind(shown + "/", 0), 0u) << step;
  }
  EXPECT_EQ(rows[shown + "/empty"].Status, 200);
  EXPECT_EQ(rows[shown + "/docs/page1.html"].CrawlPath.list(),
            (std::vector<std::string>{shown + "/", shown + "/docs/index.html", shown + "/docs/page1.html"}));
  // Link records name the same URLs as the rows.
  size_t internalLinks = 0;
  for (const auto& l : appState().snapLinks()) {
    if (!l.IsInternal) continue;
    internalLinks++;
    EXPECT_TRUE(rows.count(l.SourceURL)) << l.SourceURL;
    EXPECT_TRUE(rows.count(l.TargetURL)) << l.TargetURL;
  }
  EXPECT_GT(internalLinks, 8u);

  // Nowhere outside the process: events, logs, the answers of the API, files.
  std::string frames;
  while (auto f = events->tryPop()) frames += **f;
  EXPECT_NE(frames.find(shown), std::string::npos);
  EXPECT_EQ(frames.find(kPassword), std::string::npos);
  for (const auto& line : appState().recentLogs()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  auto settings = appState().read([](const AppState::Fields& f) { return f.settings; });
  EXPECT_EQ(settings.URL, shown + "/");

  http::Handler api = buildDesktopHandler();
  for (const char* target : {"/api/progress", "/api/data", "/api/logs", "/api/history", "/api/links",
                             "/api/table?tab=pages", "/api/issues"}) {
    std::string body = answerOf(api, "GET", target);
    EXPECT_EQ(body.find(kPassword), std::string::npos) << target;
  }
  EXPECT_EQ(answerOf(api, "POST", "/api/save/crawl").find(kPassword), std::string::npos);
  EXPECT_EQ(filesHolding(auditsDir(), kPassword), std::vector<std::string>{});
  EXPECT_EQ(filesHolding(kestrumConfigDir(), kPassword), std::vector<std::string>{});
}

// A page whose connection closes right after its headers (the body announced, none sent) is a row
// like any other, in a whole crawl with its rendering decision, and the crawl goes on.
TEST(HostileSiteCrawl, APageCutOffAfterItsHeadersIsARow) {
  test::LoopbackServer site;
  site.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Home</title></head><body><a href=\"/drop\">d</a> <a href=\"/b\">b</a></body></html>",
                    "text/html; charset=utf-8");
  });
  site.server.Get("/b", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>B</title></head><body></body></html>", "text/html; charset=utf-8");
  });
  site.server.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  site.start();
  crawl(site.url("/"));
  std::map<std::string, PageResult> rows = rowsByURL();
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[site.url("/b")].Title, "B");
  EXPECT_TRUE(rows.count(site.url("/drop")));
}
