// A crawl opened from the history answers every route exactly as the view made the plain way
// answers it: the snapshot read whole into a string, decoded into records, enriched record by
// record and put into a view. Both views are served through the route table, the plain one
// first (held by the stored-view cache while its file stays as it is), then the view the program
// reads itself once the file's identity has changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/crawl_view.h"
#include "api/stored_view_cache.h"
#include "state/page_rows.h"
#include "state/storage_security.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "support/generated_crawl.h"
#include "support/route_call.h"
#include "support/whole_crawl_read.h"

using namespace zv;

namespace {

// The stored view as it was made from a whole read of the file.
Result<StoredView> plainStoredView(const std::string& crawlID) {
  Result<LocatedSnapshot> located = defaultHistoryStore().locateSnapshot(crawlID);
  if (located.err) return located.err;
  Result<CrawlFile> read = test::wholeCrawlFileRead(located.value.path);
  if (read.err) return read.err;
  LinkList links(std::move(read.value.Links));
  SharedCrawlRows rows{sharePages(std::move(read.value.Internal)), sharePages(std::move(read.value.TitleDupes)),
                       sharePages(std::move(read.value.DescDupes))};
  return storedCrawlDataView({std::move(read.value), std::move(rows), std::move(links), located.value.summary});
}

// A crawl with redirects, a loop, canonicals, broken pages, duplicate titles, outside rows,
// hreflang, sitemap entries and links of every kind, on top of the generated rows.
CrawlFile fixtureCrawl(size_t generatedPages) {
  CrawlFile f = test::crawlFileOf(test::generateCrawl(generatedPages));
  f.CreatedAt = "2026-03-14T09:00:00+03:00";
  const std::string base = "https://bench.test";
  auto page = [&](const std::string& path, int64_t status, const std::string& title) {
    PageResult p;
    p.URL = base + path;
    p.Status = status;
    p.Title = title;
    p.ContentType = "text/html";
    p.HeaderText = "Set-Cookie: a=b\r\nContent-Type: text/html\r\n";
    p.CookiesText = "a=b";
    p.SourceHTML = "<html>" + std::string(3000, 'x') + "</html>";
    return p;
  };
  f.Internal.push_back(page("/old", 301, ""));
  f.Internal.back().RedirectTo = base + "/loop-a";
  f.Internal.push_back(page("/loop-a", 302, ""));
  f.Internal.back().RedirectTo = base + "/loop-b";
  f.Internal.push_back(page("/loop-b", 302, ""));
  f.Internal.back().RedirectTo = base + "/loop-a";
  f.Internal.push_back(page("/gone", 410, "Gone"));
  f.Internal.push_back(page("/ru", 200, "Summer sale"));
  f.Internal.back().Hreflang = "ru:https://bench.test/ru,en:https://bench.test/en";
  f.Internal.back().Canonical = base + "/old";
  // Duplicate titles and descriptions; the file also carries tables of its own, which a read
  // builds anew.
  f.Internal.push_back(page("/sale", 200, "summer  SALE "));
  f.Internal.back().Desc = "Everything for summer";
  f.Internal.push_back(page("/sale-2", 200, "Winter"));
  f.Internal.back().Desc = "everything for summer";
  f.TitleDupes = {f.Internal.back(), f.Internal.front()};
  f.DescDupes = {f.Internal.back()};
  for (const char* path : {"/old", "/loop-a", "/loop-b"}) {
    LinkRecord l;
    l.Source = base + path;
    l.Target = base + (std::string(path) == "/old" ? "/loop-a" : std::string(path) == "/loop-a" ? "/loop-b" : "/loop-a");
    l.Anchor = l.Text = l.Type = l.LinkType = "redirect";
    l.IsInternal = true;
    f.Links.push_back(l);
  }
  LinkRecord summer;
  summer.Source = base + "/ru";
  summer.Target = base + "/gone";
  summer.Anchor = "Summer collection";
  summer.Type = "html";
  summer.IsInternal = true;
  summer.Rel = "nofollow ugc";
  summer.Nofollow = summer.UGC = true;
  f.Links.push_back(summer);
  f.Settings.PageSpeedKey = "secret";
  f.Logs = {"start", "end"};
  return f;
}

std::vector<std::string> routesOf(const std::string& id) {
  const std::string c = "crawl_id=" + id;
  const std::string paged = "offset=0&limit=220&filter=all";
  std::vector<std::string> out = {
      "/api/fullreport?light=1&" + c,
      "/api/fullreport?" + c,
      "/api/history/crawl?light=1&id=" + id,
      "/api/data?" + c,
      "/api/data?tab=errors&" + c,
      "/api/data?tab=external&" + c,
      "/api/data?tab=titleDupes&" + c,
      "/api/data?tab=descDupes&" + c,
      "/api/links?" + paged + "&q=summer&sort=&" + c,
      "/api/links?" + paged + "&q=&sort=anchor:desc&" + c,
      "/api/links?" + paged + "&q=&sort=anchor:desc&" + c,  // the kept keys
      "/api/links?offset=300&limit=50&filter=all&q=bench&sort=target:asc&" + c,
      "/api/links?" + paged + "&q=ссылка&sort=status:desc&" + c,
      "/api/table?tab=links&" + paged + "&q=summer&sort=&" + c,
      "/api/issues?" + paged + "&" + c,
      "/api/inlinks?url=https://bench.test/loop-a&" + c,
      "/api/page-links?url=https://bench.test/ru&" + c,
      "/api/page-links?url=" + test::generatedPageURL(3) + "&" + c,
  };
  for (const char* tab : {"internal", "errors", "external", "titleDupes", "descDupes", "sitemaps", "redirects"}) {
    out.push_back("/api/table?tab=" + std::string(tab) + "&" + paged + "&q=&sort=&" + c);
    out.push_back("/api/table?tab=" + std::string(tab) + "&" + paged + "&q=товар&sort=title:desc&" + c);
  }
  for (const char* kind : {"redirect", "canonical", "hreflang", "sitemap"}) {
    out.push_back("/api/chains?type=" + std::string(kind) + "&" + paged + "&" + c);
  }
  return out;
}

std::vector<test::RouteAnswer> answersFor(const std::vector<std::string>& routes) {
  std::vector<test::RouteAnswer> out;
  for (const std::string& r : routes) out.push_back(test::callRoute("GET", r));
  return out;
}

}  // namespace

TEST(StoredViewReading, OpenedCrawlAnswersEveryRouteAsTheWholeReadDid) {
  for (size_t generated : {0, 40, 700}) {
    SCOPED_TRACE(generated);
    historyStore store = defaultHistoryStore();
    HistorySummary s;
    s.Status = "completed";
    s.StartedAt = "2026-03-14T06:00:00Z";
    s.FinishedAt = "2026-03-14T06:10:00Z";
    CrawlFile crawl = fixtureCrawl(generated);
    Result<HistorySummary> written = store.writeSnapshot(crawl, s);
    ASSERT_FALSE(written.err) << written.err.text();
    const std::string id = written.value.CrawlID;
    const std::string path = store.dir + "/" + id + ".kscrawl.json";

    // The plain view is served while the file keeps its identity.
    Result<StoredView> plain = storedViewCache().get(id, plainStoredView);
    ASSERT_FALSE(plain.err) << plain.err.text();
    ASSERT_TRUE(storedViewCache().holds(id));
    const std::vector<std::string> routes = routesOf(id);
    const std::vector<test::RouteAnswer> expected = answersFor(routes);

    // A new modification time makes the program read the file again, its own way.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const std::vector<test::RouteAnswer> got = answersFor(routes);
    Result<StoredView> fresh = historyCrawlDataView(id);
    ASSERT_FALSE(fresh.err);
    EXPECT_NE(fresh.value.view.get(), plain.value.view.get());

    for (size_t i = 0; i < routes.size(); ++i) {
      SCOPED_TRACE(routes[i]);
      EXPECT_EQ(expected[i].status, 200) << expected[i].body.substr(0, 300);
      EXPECT_EQ(got[i].status, expected[i].status);
      EXPECT_EQ(got[i].contentType, expected[i].contentType);
      EXPECT_TRUE(got[i].body == expected[i].body)
          << "answers differ (" << got[i].body.size() << " and " << expected[i].body.size() << " bytes)";
    }
    // The opened rows keep their clips deflated, as the crawl keeps them, and the duplicate
    // tables list the page rows themselves.
    const PageRows& rows = fresh.value.view->Internal;
    ASSERT_GT(rows.size(), 0u);
    EXPECT_TRUE(rows.page(rows.size() - 1).SourceHTML.packed());
    const PageRows& titleDupes = fresh.value.view->TitleDupes;
    ASSERT_GE(titleDupes.size(), 2u);
    EXPECT_EQ(titleDupes.page(0).Title, "Summer sale");
    bool shared = false;
    for (size_t i = 0; i < rows.size(); ++i) shared = shared || &rows.page(i) == &titleDupes.page(0);
    EXPECT_TRUE(shared);
    EXPECT_EQ(fresh.value.view->DescDupes.size(), 2u);
    std::filesystem::remove(path);
  }
}
