// The table saving routes and the workbook download as a black box: nothing to save, then a
// crawl of the fixture site saved table by table, the comparison tab beside a stored crawl.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/types_json.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "support/crawl_site.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// Puts a one-page crawl straight into the audits folder of the running harness through the history
// store, without a crawl being run. The id comes from what writeSnapshot returns; the summary
// passed in has none.
std::string storedCrawl(const IsolatedHarness& h) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://stored.test";
  f.SiteInfo.BaseURL = "https://stored.test";
  PageResult p;
  p.URL = "https://stored.test/";
  p.Status = 200;
  f.Internal.push_back(p);
  historyStore store{h.auditsDir(), {}, {}, {}};
  HistorySummary s;
  s.Status = "completed";
  s.StartedAt = "2026-03-14T06:00:00Z";
  s.Pages = 1;
  Result<HistorySummary> w = store.writeSnapshot(f, s);
  EXPECT_FALSE(w.err) << w.err.text();
  return w.value.CrawlID;
}

TEST(SaveRoutes, NothingToSaveThenEveryTableOfACrawl) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  for (const char* route : {"/api/save/csv", "/api/save/xlsx", "/api/save/tabcsv?tab=links", "/api/save/tabcsv",
                            "/api/save/sitemap", "/api/save/image-sitemap", "/api/export/xlsx"}) {
    const auto a = h.get(route);
    EXPECT_EQ(a.status, 400) << route;
    EXPECT_EQ(a.body, "no data\n") << route;
  }
  // The comparison counts crawl files instead of looking for a current crawl, hence its own
  // message.
  const auto compare = h.get("/api/save/comparexlsx");
  EXPECT_EQ(compare.status, 400);
  EXPECT_EQ(compare.body, "need at least two crawl files\n");

  zv::test::CrawlFixtureSite site;
  site.start();
  CrawlParams p;
  p.URL = site.url("/");
  p.Workers = 4;
  p.TimeoutSec = 10;
  p.MaxDepth = 2;
  p.IgnoreFragments = true;
  ASSERT_EQ(h.send("POST", "/api/start", json::toJSON(p)).body, "{\"ok\":true}\n");
  // Stops when crawling turns false or after 1200 waits of 50 ms, about a minute. A missing key
  // reads as null, which differs from false, so polling goes on.
  for (int i = 0; i < 1200 && parsed(h.get("/api/progress").body)["crawling"] != false; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // rows tells whether the answer must carry a row count: the single-table CSVs do, the
  // whole-crawl files must not.
  struct Case {
    std::string route, suffix;
    bool rows;
  };
  // The tab name becomes the end of the file name: %20Links%20 is trimmed and lower-cased to
  // links, and in Odd Tab! the space and the mark each turn into an underscore, giving odd_tab_.
  // Such a name is still saved, not refused.
  const Case cases[] = {
      {"/api/save/tabcsv?tab=%20Links%20", "_links.csv", true},
      {"/api/save/tabcsv?tab=Odd%20Tab!", "_odd_tab_.csv", true},
      {"/api/save/tabcsv?tab=issues", "_issues.csv", true},
      {"/api/save/csv", "_full.csv", false},
      {"/api/save/xlsx", "_full.xlsx", false},
      {"/api/save/sitemap", "_sitemap.xml", false},
      {"/api/save/image-sitemap", "_image_sitemap.xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const auto a = h.get(c.route);
    ASSERT_EQ(a.status, 200) << a.body;
    const nlohmann::json j = parsed(a.body);
    EXPECT_EQ(j["ok"], true);
    const std::string path = j["path"];
    EXPECT_TRUE(path.ends_with(c.suffix)) << path;
    EXPECT_TRUE(j["filename"].get<std::string>().starts_with("127.0.0.1_"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(j.contains("rows"), c.rows);
    if (c.rows) {
      // The issues table must have at least one row for the fixture site; the other tabs may be
      // empty here.
      EXPECT_GE(j["rows"].get<int64_t>(), c.suffix == "_issues.csv" ? 1 : 0);
    }
  }
  // The loop above accepts zero rows for links, so a real count is asked for here.
  const auto links = parsed(h.get("/api/save/tabcsv?tab=links").body);
  EXPECT_GT(links["rows"].get<int64_t>(), 5);

  const auto xlsx = h.get("/api/export/xlsx");
  ASSERT_EQ(xlsx.status, 200);
  EXPECT_EQ(xlsx.contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_TRUE(xlsx.body.starts_with("PK\x03\x04"));

  // Two crawl files give a comparison; the tab writes it under the current crawl's name even
  // while a stored crawl is viewed.
  ASSERT_EQ(h.get("/api/save/crawl").status, 200);
  // Saved twice because the comparison needs two files; the second must not overwrite the first.
  ASSERT_EQ(h.get("/api/save/crawl").status, 200);
  const std::string stored = storedCrawl(h);
  const auto tab = h.get("/api/save/tabcsv?tab=compare&crawl_id=" + stored);
  ASSERT_EQ(tab.status, 200) << tab.body;
  const nlohmann::json t = parsed(tab.body);
  EXPECT_TRUE(t["filename"].get<std::string>().starts_with("127.0.0.1_"));
  EXPECT_TRUE(t["path"].get<std::string>().ends_with("_compare.csv"));
  EXPECT_TRUE(t.contains("rows"));
  const auto cx = h.get("/api/save/comparexlsx");
  ASSERT_EQ(cx.status, 200) << cx.body;
  EXPECT_TRUE(parsed(cx.body)["path"].get<std::string>().ends_with("_compare.xlsx"));
}

}  // namespace

namespace {

// A crawl of a site whose host has 252 characters, in a file of the audits folder.
std::string longHostCrawl(const IsolatedHarness& h, const std::string& host) {
  // Three pages, the root, a and b, and one link from the root to a give the tables something to
  // save. The file is written directly, not through the history store, and is then opened by its
  // path.
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://" + host + "/";
  f.SiteInfo.BaseURL = f.BaseURL;
  for (const char* path : {"", "a", "b"}) {
    PageResult p;
    p.URL = f.BaseURL + path;
    p.Status = 200;
    p.Title = "Page";
    f.Internal.push_back(p);
  }
  LinkRecord l;
  l.Source = f.BaseURL;
  l.SourceURL = f.BaseURL;
  l.Target = f.BaseURL + "a";
  l.TargetURL = l.Target;
  l.Type = "a";
  l.Status = 200;
  f.Links.push_back(l);
  // Nothing has been saved yet, so the folder may not exist.
  std::filesystem::create_directories(h.auditsDir());
  const std::string file = h.auditsDir() + "/long.kscrawl.json";
  EXPECT_FALSE(writeWholeFile(file, json::toJSON(f, true), 0644));
  return file;
}

}  // namespace

TEST(SaveRoutes, LongestHostNameStillSavesEveryKind) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  std::string host;
  // Four labels of 62 characters and three dots make 251; the x below makes 252 and a last label
  // of 63, the most DNS allows in a label.
  for (int i = 0; i < 4; ++i) host += (i ? "." : "") + std::string(62, static_cast<char>('a' + i));
  host += "x";
  ASSERT_EQ(host.size(), 252u);
  const auto opened = h.get("/api/open/crawl?path=" + longHostCrawl(h, host));
  ASSERT_EQ(opened.status, 200) << opened.body;
  for (const char* route : {"/api/save/csv", "/api/save/xlsx", "/api/save/tabcsv?tab=links", "/api/save/crawl",
                            "/api/save/sitemap", "/api/save/image-sitemap", "/api/save/report", "/api/export/json"}) {
    SCOPED_TRACE(route);
    const auto a = h.get(route);
    ASSERT_EQ(a.status, 200) << a.body;
    const nlohmann::json j = parsed(a.body);
    ASSERT_TRUE(j.contains("path")) << a.body;
    const std::filesystem::path path = j["path"].get<std::string>();
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    // 255 bytes is the usual limit for one file name. The host and _report.docx alone would take
    // 252 + 12 = 264, so the name has to be shortened.
    EXPECT_LE(path.filename().string().size(), 255u);
    // Shortening may cut the host but must leave its first 120 characters at the start: 62 of a, a
    // dot and 57 of b.
    EXPECT_EQ(path.filename().string().rfind(host.substr(0, 120), 0), 0u) << path;
  }
}
