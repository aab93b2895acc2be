// The audit workbook's bytes stay exactly those of the earlier, whole-in-memory writer: the
// workbook of a fixture crawl (Russian and mixed-case texts, an invalid byte, a cell beyond the
// spreadsheet limit, sheets of several megabytes) written by the export job over a stored crawl
// and over the same crawl opened as the current one, and by the workbook writer itself, each
// hashed and compared with the hash of the file the earlier writer wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "base/json.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"
#include "storage/xlsx_workbook.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// The hashes of the workbooks the earlier writer wrote from this fixture.
constexpr const char* kStoredJobHash = "71135b8a6898316a049602b3c624e609cbe783ba89c9db71cd2e51498b6c0506";
// Equal to the hash for the stored crawl: opening the same snapshot as the current crawl must not
// change a byte of the export.
constexpr const char* kCurrentJobHash = "71135b8a6898316a049602b3c624e609cbe783ba89c9db71cd2e51498b6c0506";
// Differs from the two job hashes because the direct call passes the fixture's own rows to the
// writer, not rows that went through a stored crawl.
constexpr const char* kWriterHash = "56615321220f0781139617afa20b939501adcba5fac0376bd9bc44a01e803130";

// 3000 pages with 14 links each make 42,000 link rows. The hashes depend on both numbers, so
// changing either one makes them stale.
constexpr int kPages = 3000;
constexpr int kLinksPerPage = 14;

// Every field is a pure function of the index, so each run gives the same rows. The differing
// remainders mix empty, repeated and unusual values across the pages. Any change here, even to one
// text, changes the workbook and its hash.
PageResult fixturePage(int i) {
  PageResult p;
  p.URL = "https://Shop.test/Каталог/item-" + std::to_string(i);
  // The first matching condition wins: page 3 gets 404, page 5 gets 301 and page 7 gets 503, while
  // page 258 meets the first two conditions and gets 404.
  p.Status = i % 17 == 3 ? 404 : i % 23 == 5 ? 301 : i % 41 == 7 ? 503 : 200;
  if (p.Status == 301) p.RedirectTo = "https://Shop.test/Каталог/item-" + std::to_string(i + 1);
  p.Title = (i % 3 == 0 ? "ЗИМНЯЯ Распродажа " : "Winter Sale ") + std::to_string(i % 900);
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and the "b" of "byte" is one. The byte 0xFF cannot occur in valid UTF-8.
  if (i % 97 == 0) p.Title = "bad\xFF" "byte <&> Привет";
  // This runs after the line above and overrides it: page 0 meets both conditions and ends with an
  // empty title, while page 97 keeps the bad byte.
  if (i % 11 == 0) p.Title.clear();
  // 40,000 characters exceed the 32,767 that a spreadsheet cell can hold, so every thirteenth page
  // makes the writer deal with an overlong text.
  p.Desc = i % 13 == 0 ? std::string(40000, 'w') : "Описание Товара " + std::to_string(i % 1200);
  p.H1 = i % 7 == 0 ? "" : "Товар " + std::to_string(i);
  p.H2Count = i % 5;
  p.H3Count = i % 3;
  p.Indexed = i % 19 == 0 ? "no" : "yes";
  p.Depth = i % 6;
  p.Links = kLinksPerPage;
  p.LoadTime = 10 + i % 300;
  p.Size = 20000 + i;
  p.ContentType = "text/html; charset=utf-8";
  p.Canonical = i % 20 == 0 ? "https://Shop.test/" : p.URL;
  p.InSitemap = i % 4 != 0;
  p.ImgCount = i % 4;
  p.ImgNoAlt = i % 9 == 0 ? 2 : 0;
  // Pages 2800 to 2999 repeat the hashes of pages 0 to 199, which gives 200 pairs with equal
  // content hashes.
  p.ContentHash = "hash-" + std::to_string(i % 2800);
  p.HSTS = i % 3 == 0 ? "" : "max-age=31536000";
  p.CSP = i % 8 == 0 ? "" : "default-src 'self'";
  p.XFrame = "DENY";
  p.XContent = "nosniff";
  p.Referrer = i % 5 == 0 ? "" : "no-referrer";
  p.IsHTTPS = true;
  p.TextSnippet = "Зимние товары и WINTER коллекция " + std::to_string(i);
  return p;
}

CrawlFile fixtureCrawl() {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://Shop.test";
  f.SiteInfo.BaseURL = "https://Shop.test";
  f.SiteInfo.PSStatus = "skipped";
  for (int i = 0; i < kPages; ++i) f.Internal.push_back(fixturePage(i));
  for (int i = 0; i < 40; ++i) {
    PageResult e;
    e.URL = "https://Partner-" + std::to_string(i) + ".test/";
    e.Status = i % 10 == 0 ? 404 : 200;
    e.IsExternal = true;
    f.External.push_back(std::move(e));
  }
  for (int i = 0; i < kPages; ++i) {
    for (int k = 0; k < kLinksPerPage; ++k) {
      LinkRecord l;
      l.Source = f.Internal[i].URL;
      l.SourceURL = l.Source;
      // The last link of each page goes to one of the 40 external rows, the other 13 to internal
      // pages spread over the crawl. For page 1 and link 2 the target is (7 + 262) % 3000, page
      // 269.
      l.Target = k == 13 ? f.External[(i + k) % 40].URL : f.Internal[(i * 7 + k * 131) % kPages].URL;
      l.TargetURL = l.Target;
      l.Anchor = k % 3 == 0 ? "Ссылка " + std::to_string(k) : "Read More";
      l.Text = l.Anchor;
      l.Rel = k % 9 == 0 ? "nofollow" : "";
      // Link 0 is canonical, links 5 and 10 are images and the rest are html.
      l.Type = k == 0 ? "canonical" : k % 5 == 0 ? "image" : "html";
      l.LinkType = l.Type;
      l.IsInternal = k != 13;
      l.Nofollow = k % 9 == 0;
      l.Status = 200;
      l.SourceStatus = f.Internal[i].Status;
      l.SourceDepth = f.Internal[i].Depth;
      l.TargetDepth = l.SourceDepth + 1;
      l.Depth = l.TargetDepth;
      l.SourceTitle = f.Internal[i].Title;
      f.Links.push_back(std::move(l));
    }
  }
  for (int i = 0; i < kPages; ++i) {
    // The same condition sets InSitemap on the page, so the flag and the sitemap list agree. The
    // address added after the loop matches no crawled page.
    if (i % 4 != 0) f.SitemapURLs.push_back(f.Internal[i].URL);
  }
  f.SitemapURLs.push_back("https://Shop.test/old/1");
  return f;
}

nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// The bytes of the workbook the export job writes for the request body.
std::string exportedWorkbook(const IsolatedHarness& h, const std::string& body) {
  const auto started = h.send("POST", "/api/export/start", body);
  EXPECT_EQ(started.status, 200) << started.body;
  // Without a started job there is no ID to follow. The empty result then fails the caller's hash
  // check.
  if (started.status != 200) return {};
  const std::string id = parsed(started.body)["job"]["id"];
  nlohmann::json job;
  // Waits up to 1200 turns of 50 ms, about a minute, twice as long as the routes test allows, for
  // a far larger workbook.
  for (int i = 0; i < 1200; ++i) {
    job = parsed(h.get("/api/export/status?id=" + id).body)["job"];
    if (job["status"] == "done" || job["status"] == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(job["status"], "done") << job.dump();
  if (job["status"] != "done") return {};
  const std::string path = job["path"];
  Result<std::string> bytes = readWholeFile(path);
  EXPECT_FALSE(bytes.err) << bytes.err.text();
  // The file is removed once its bytes are in memory. The error code overload keeps a failed
  // removal from throwing.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes.value;
}

TEST(ExportWorkbookBytes, SameBytesAsTheEarlierWriter) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  CrawlFile crawl = fixtureCrawl();
  historyStore store{h.auditsDir(), {}, {}, {}};
  HistorySummary s;
  s.Status = "completed";
  s.StartedAt = "2026-03-14T06:00:00Z";
  s.Pages = kPages;
  Result<HistorySummary> written = store.writeSnapshot(crawl, s);
  ASSERT_FALSE(written.err) << written.err.text();
  const std::string crawlID = written.value.CrawlID;

  // This export runs before any crawl is opened, so the ID in the body is what selects the data.
  const std::string stored = exportedWorkbook(h, R"({"kind":"xlsx","crawl_id":")" + crawlID + R"("})");
  // An empty or tiny result stops the test here, before a hash mismatch that would say less.
  ASSERT_GT(stored.size(), 100000u);
  EXPECT_EQ(sha256Hex(stored), kStoredJobHash) << stored.size() << " bytes";

  const std::string snapshot = h.auditsDir() + "/" + crawlID + ".kscrawl.json";
  // Opening the snapshot makes it the current crawl, which the next request exports by leaving out
  // crawl_id.
  const auto opened = h.get("/api/open/crawl?path=" + snapshot);
  ASSERT_EQ(opened.status, 200) << opened.body.substr(0, 300);
  const std::string current = exportedWorkbook(h, R"({"kind":"xlsx"})");
  EXPECT_EQ(sha256Hex(current), kCurrentJobHash) << current.size() << " bytes";

  testing_support::TestFolder dir;
  // The third way skips the routes and the job: the writer is called in this process with the
  // site, pages and links of the fixture as built.
  workbookSource src;
  src.Site = crawl.SiteInfo;
  src.Internal = crawl.Internal;
  src.External = crawl.External;
  src.Links = crawl.Links;
  const std::string path = dir.file("fixture_full.xlsx");
  ASSERT_FALSE(exportAuditXLSX(path, src));
  Result<std::string> direct = readWholeFile(path);
  ASSERT_FALSE(direct.err) << direct.err.text();
  EXPECT_EQ(sha256Hex(direct.value), kWriterHash) << direct.value.size() << " bytes";
}

}  // namespace
