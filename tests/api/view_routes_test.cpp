// The data, report, history, page-link and table routes as a black box: each test runs its own
// harness from its own folder (so the audits folder is the test's) with its own configuration
// folder, over a real crawl of the fixture site and over snapshot files that the storage writer
// puts into that folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/types.h"
#include "state/types_json.h"
#include "storage/history_store.h"
#include "support/crawl_site.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// A parse failure is recorded with EXPECT, so the calling test keeps running on whatever parseJSON
// left in j. The message carries at most 300 bytes of the body, so a full report does not flood
// the log.
nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// Percent-encodes a value so that it reaches the route as one query parameter. Bytes outside
// letters, digits and "-_.~" are escaped one by one, so "/" (0x2F) becomes %2F and "#" becomes %23
// instead of starting a fragment.
std::string escapeQuery(const std::string& s) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  // The unsigned type matters: a negative char would be an invalid argument for isalnum and would
  // index before the start of hex.
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The caller passes the text without its line end. The whole body is compared, so a missing
// newline or extra detail in an error answer fails here.
void expectPlain(const IsolatedHarness::Answer& a, int status, const std::string& text) {
  EXPECT_EQ(a.status, status);
  EXPECT_EQ(a.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(a.body, text + "\n");
}

// A crawl of the fixture site through /api/start, followed to its end.
nlohmann::json crawlFixture(const IsolatedHarness& h, const std::string& url) {
  // Depth 2 and four workers cover the small fixture site. The tests take the number of pages from
  // the returned progress instead of fixing it here.
  CrawlParams p;
  p.URL = url;
  p.Workers = 4;
  p.TimeoutSec = 10;
  p.MaxDepth = 2;
  p.IgnoreFragments = true;
  const auto started = h.send("POST", "/api/start", json::toJSON(p));
  // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function returning void.
  EXPECT_EQ(started.body, "{\"ok\":true}\n");
  nlohmann::json progress;
  // Polls at most 1,200 times with 50 ms between tries, about a minute of waiting. When that runs
  // out the last progress is still returned, so the caller has to check "done" before relying on
  // the crawl.
  for (int i = 0; i < 1200; ++i) {
    progress = parsed(h.get("/api/progress").body);
    // An answer without the "crawling" key yields null here, which does not equal false, so
    // polling goes on.
    if (progress["crawling"] == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return progress;
}

// A stored crawl of `pages` pages written by the storage writer into the harness's audits folder.
std::string writeSnapshot(const IsolatedHarness& h, size_t pages) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://stored.test";
  f.SiteInfo.BaseURL = "https://stored.test";
  for (size_t i = 0; i < pages; ++i) {
    PageResult p;
    p.URL = "https://stored.test/page/" + std::to_string(i);
    // Pages 0, 100, 200 and so on are the error rows: 3 pages give one 404, 1,200 pages give
    // twelve.
    p.Status = i % 100 == 0 ? 404 : 200;
    // The number makes each title unique, so a stored crawl has no duplicate titles. The fixed
    // part has 9 characters, giving titles of 10 characters for page 0 and 13 for page 1199. No
    // description is set at all.
    p.Title = "Страница " + std::to_string(i);
    p.ContentType = "text/html";
    p.Indexed = "yes";
    // 300 bytes whose two-byte character "ж" is split by the 240-byte cut.
    p.TextSnippet = std::string(239, 'a') + "ж" + std::string(59, 'b');
    std::vector<std::string> path;
    // Twelve steps, more than the 8 that shortened rows keep, so the tests can tell a cut path
    // from a whole one.
    for (int k = 0; k < 12; ++k) path.push_back("https://stored.test/p" + std::to_string(k));
    p.CrawlPath = path;
    // Outlinks and HeaderText are filled so that their absence from light rows shows they were
    // dropped, not that they were empty.
    p.Outlinks = {"https://stored.test/page/0"};
    p.HeaderText = "Server: x";
    f.Internal.push_back(std::move(p));
  }
  LinkRecord l;
  // The only link record: page/1 is therefore the single inlink of page/0, and a full report lists
  // one link. It needs at least two pages for both ends to exist.
  l.Source = "https://stored.test/page/1";
  l.Target = "https://stored.test/page/0";
  l.IsInternal = true;
  f.Links = {l};
  // The store writes straight into the folder the running harness serves from, so the file is seen
  // without a restart.
  historyStore store{h.auditsDir(), {}, {}, {}};
  HistorySummary s;
  s.Status = "completed";
  // The start time is fixed, so two calls in one test differ in nothing the caller sets. The
  // comparison test relies on the writer still leaving two separate files.
  s.StartedAt = "2026-03-14T06:00:00Z";
  s.Pages = static_cast<int64_t>(pages);
  Result<HistorySummary> w = store.writeSnapshot(f, s);
  EXPECT_FALSE(w.err) << w.err.text();
  // The id names the snapshot in later requests. A failed write is only recorded above, so callers
  // assert that the id is not empty before using it.
  return w.value.CrawlID;
}

}  // namespace

TEST(ViewRoutesTest, AnswersWithoutAnyCrawl) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  // Makes sure the reads below start with no audits folder at all, not merely an empty one.
  ASSERT_FALSE(std::filesystem::exists(h.auditsDir()));

  EXPECT_EQ(h.get("/api/history").body, "{\"history\":[],\"ok\":true,\"problems\":[]}\n");
  // An unknown type is no error: the name comes back as the tab, with an empty page of rows.
  EXPECT_EQ(h.get("/api/chains?type=foo").body,
            "{\"hasMore\":false,\"limit\":200,\"offset\":0,\"rows\":[],\"tab\":\"foo\",\"total\":0}\n");
  expectPlain(h.get("/api/table?crawl_id=nope"), 404, "load crawl \"nope\": history snapshot not found: nope");
  // A malformed id is refused with 400, while a well-formed id without a file gives 404.
  expectPlain(h.get("/api/table?crawl_id=../x"), 400, "load crawl \"../x\": invalid crawl id: \"../x\"");
  // The slashes travel as %2F, so this shows that the id is checked after decoding.
  expectPlain(h.get("/api/data?crawl_id=" + escapeQuery("/etc/passwd")), 400,
              "load crawl \"/etc/passwd\": invalid crawl id: \"/etc/passwd\"");
  // A missing id is treated as an empty, invalid one. This route reports the bare error, without
  // the "load crawl" prefix of the table and data routes.
  expectPlain(h.get("/api/history/crawl"), 400, "invalid crawl id: \"\"");
  // When both parameters are given, id wins over crawl_id: the message names "nope", not "other".
  expectPlain(h.get("/api/history/crawl?id=nope&crawl_id=other"), 404, "history snapshot not found: nope");
  expectPlain(h.get("/api/compare/latest"), 400, "need at least two crawl files");

  auto post = h.send("POST", "/api/page-links?url=x");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.contentType, "application/json");
  EXPECT_EQ(post.body, "{\"error\":\"method not allowed\",\"ok\":false}\n");
  // The url is checked before the crawl is loaded. In the other order the bogus id would give the
  // 404 seen in the next request.
  auto blank = h.get("/api/page-links?url=%20&crawl_id=bogus");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, "{\"error\":\"url is required\",\"ok\":false}\n");
  // Only the route's own errors are JSON; a crawl that cannot be loaded is answered in plain text
  // here too.
  expectPlain(h.get("/api/page-links?url=x&crawl_id=bogus"), 404,
              "load crawl \"bogus\": history snapshot not found: bogus");

  EXPECT_EQ(h.get("/api/data").body, "[]\n");
  // No duplicate table is built without groups: absent, null; the other lists are empty.
  EXPECT_EQ(h.get("/api/data?tab=titleDupes").body, "null\n");
  EXPECT_EQ(h.get("/api/data?tab=descDupes").body, "null\n");
  EXPECT_EQ(h.get("/api/data?tab=errors").body, "[]\n");
  EXPECT_EQ(h.get("/api/data?tab=external").body, "[]\n");
  EXPECT_EQ(h.get("/api/inlinks").body, "[]\n");
  // An id made only of spaces counts as no id and selects the current crawl, unlike the empty id
  // on /api/history/crawl.
  EXPECT_EQ(h.get("/api/table?crawl_id=%20%20").body,
            "{\"hasMore\":false,\"limit\":200,\"offset\":0,\"rows\":[],\"tab\":\"internal\",\"total\":0}\n");
  const nlohmann::json light = parsed(h.get("/api/fullreport?light=1").body);
  EXPECT_EQ(light["light"], true);
  EXPECT_FALSE(light.contains("links"));
  // The light report leaves out the link rows but still states how many there are.
  EXPECT_EQ(light["tableTotals"]["links"], 0);
  // The keys must be present with a null value: operator[] on a const json object requires the key
  // to exist.
  for (const char* absent : {"titleDupes", "descDupes"}) EXPECT_TRUE(light[absent].is_null()) << absent;
  for (const char* empty : {"internal", "errors", "external"}) EXPECT_EQ(light[empty], nlohmann::json::array()) << empty;
  // Nothing was read from or created outside the harness's own folder.
  EXPECT_FALSE(std::filesystem::exists(h.auditsDir() + "/../x"));
}

TEST(ViewRoutesTest, ACrawledSiteThroughEveryRoute) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  zv::test::CrawlFixtureSite site;
  site.start();
  const nlohmann::json done = crawlFixture(h, site.url("/"));
  // Also stops the test when the polling above ran out before the crawl finished.
  ASSERT_EQ(done["done"], true);
  const int64_t pages = done["total"];
  // Later checks need enough rows: limit=2&offset=1 has more to give only when there are over
  // three pages.
  ASSERT_GT(pages, 5);

  // Paging: clamps of limit and offset.
  struct Paging {
    std::string query;
    int64_t limit, offset;
  };
  // Each row holds a query and the limit and offset expected back. A limit that is not a number or
  // is below 1 becomes 200, and one above 1,000 becomes 1,000. %2B3 is "+3" and is accepted, while
  // a leading space is not. Numbers too large for 64 bits saturate instead of failing, a negative
  // offset becomes 0, and the first of two repeated parameters counts.
  for (const Paging& p : std::vector<Paging>{{"", 200, 0},
                                             {"limit=0", 200, 0},
                                             {"limit=-5", 200, 0},
                                             {"limit=abc", 200, 0},
                                             {"limit=1e3", 200, 0},
                                             {"limit=%2B3", 3, 0},
                                             {"limit=%203", 200, 0},
                                             {"limit=5000", 1000, 0},
                                             {"limit=99999999999999999999", 1000, 0},
                                             {"limit=-99999999999999999999", 200, 0},
                                             {"offset=-3", 200, 0},
                                             {"offset=2&offset=9", 200, 2},
                                             {"offset=99999999999999999999", 200, INT64_MAX}}) {
    const nlohmann::json a = parsed(h.get("/api/table?" + p.query).body);
    EXPECT_EQ(a["limit"], p.limit) << p.query;
    EXPECT_EQ(a["offset"], p.offset) << p.query;
    EXPECT_EQ(a["total"], pages) << p.query;
    // The subtraction happens only when the offset lies inside the rows, so an offset of INT64_MAX
    // gives 0 and not a negative count. With 12 pages, limit 200 and offset 2 the result is
    // min(200, 10) = 10.
    const int64_t expectedRows = std::max<int64_t>(0, std::min(p.limit, pages > p.offset ? pages - p.offset : 0));
    EXPECT_EQ(static_cast<int64_t>(a["rows"].size()), expectedRows) << p.query;
    EXPECT_EQ(a["hasMore"], p.offset < pages && p.offset + expectedRows < pages) << p.query;
  }
  const nlohmann::json two = parsed(h.get("/api/table?limit=2&offset=1").body);
  EXPECT_EQ(two["rows"].size(), 2u);
  EXPECT_EQ(two["hasMore"], true);

  // Filters, search and sort on page rows; the error rows; the tab hand-offs.
  const nlohmann::json missing = parsed(h.get("/api/table?filter=4xx").body);
  ASSERT_EQ(missing["total"], 1);
  EXPECT_EQ(missing["rows"][0]["url"], site.url("/missing"));
  // Table rows are the shortened form of a page, without its outlinks and headers.
  EXPECT_FALSE(missing["rows"][0].contains("outlinks"));
  EXPECT_FALSE(missing["rows"][0].contains("header_text"));
  const nlohmann::json errors = parsed(h.get("/api/table?tab=errors&sort=status:desc").body);
  ASSERT_EQ(errors["total"], 2);
  // The two error rows have different statuses, so a 500 in front shows that the descending sort
  // was applied.
  EXPECT_EQ(errors["rows"][0]["status"], 500);
  EXPECT_EQ(errors["tab"], "errors");
  // q is trimmed, matched without regard to case, and preferred to search.
  const nlohmann::json searched = parsed(h.get("/api/table?q=%20FIXTURE%20HOME%20&search=error").body);
  EXPECT_EQ(searched["total"], 1);
  // A blank q still hides search: it filters nothing, so all pages come back. Had search been
  // used, the total would be 1 as in the request before.
  const nlohmann::json blankQ = parsed(h.get("/api/table?q=%20&search=fixture%20home").body);
  EXPECT_EQ(blankQ["total"], pages);

  // Whole bodies are compared, so the table route must pass limit and sort on to the links route
  // as well as choose it.
  EXPECT_EQ(h.get("/api/table?tab=links&limit=7&sort=target").body, h.get("/api/links?limit=7&sort=target").body);
  const nlohmann::json links = parsed(h.get("/api/links?limit=7").body);
  EXPECT_EQ(links["tab"], "links");
  EXPECT_EQ(links["links"], links["rows"]);
  EXPECT_EQ(h.get("/api/table?tab=issues").body, h.get("/api/issues").body);
  EXPECT_EQ(h.get("/api/table?tab=compare").body, h.get("/api/compare").body);
  EXPECT_EQ(h.get("/api/chains?type=redirect-chains").body, h.get("/api/chains?type=redirect").body);
  EXPECT_EQ(h.get("/api/table?tab=redirect-chains").body, h.get("/api/chains?type=redirect").body);
  const nlohmann::json chains = parsed(h.get("/api/chains?type=redirect").body);
  EXPECT_EQ(chains["tab"], "redirect-chains");
  EXPECT_GE(chains["total"].get<int64_t>(), 1);  // /r1 -> /r2 -> /a
  EXPECT_EQ(parsed(h.get("/api/chains?tab=sitemap-issues").body)["tab"], "sitemap-issues");

  // Whole rows and the report payload.
  const nlohmann::json data = parsed(h.get("/api/data").body);
  EXPECT_EQ(static_cast<int64_t>(data.size()), pages);
  // Tab names are case-sensitive. "Errors" is not known and falls back to the page rows, so the
  // size equals that of the whole data.
  EXPECT_EQ(parsed(h.get("/api/data?tab=Errors").body).size(), data.size());
  EXPECT_EQ(parsed(h.get("/api/data?tab=errors").body).size(), 2u);
  const nlohmann::json full = parsed(h.get("/api/fullreport").body);
  EXPECT_EQ(full["light"], false);
  EXPECT_EQ(full["internal"], data);
  EXPECT_TRUE(full["links"].is_array());
  EXPECT_TRUE(full["compare"].is_object());
  EXPECT_EQ(full["tableTotals"]["internal"], pages);
  EXPECT_EQ(full["tableTotals"]["errors"], 2);
  EXPECT_EQ(full["historical"], false);

  // Links of one page: /a is reached from /, /b (twice) and /c.
  const nlohmann::json in = parsed(h.get("/api/inlinks?url=" + escapeQuery(site.url("/a"))).body);
  for (const char* from : {"/", "/b", "/c"}) {
    EXPECT_NE(std::find(in.begin(), in.end(), site.url(from)), in.end()) << from;
  }
  // The list is strictly ascending: sorted here, without equal neighbours in the next check.
  // Although /b links twice, it appears once.
  EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
  EXPECT_EQ(std::adjacent_find(in.begin(), in.end()), in.end());
  // The comparison form ignores the host's letter case, a fragment and a trailing slash.
  std::string variant = site.url("/a/") + "#top";
  // Only the front of the URL is replaced, so the fixture's port and path stay as they were.
  variant.replace(0, std::string("http://127.0.0.1").size(), "HTTP://127.0.0.1");
  EXPECT_EQ(parsed(h.get("/api/inlinks?url=" + escapeQuery(variant)).body), in);

  const nlohmann::json pl = parsed(h.get("/api/page-links?url=" + escapeQuery(site.url("/a"))).body);
  ASSERT_TRUE(pl["inlinks"].is_array());
  // Unlike /api/inlinks, this route keeps one entry per link and not per source: one from /, two
  // from /b and one from /c make four.
  EXPECT_GE(pl["inlinks"].size(), 4u);  // /b links /a twice
  EXPECT_GE(pl["internalOutlinks"].size(), 3u);
  EXPECT_TRUE(pl["externalOutlinks"].is_array());

  // The crawl's own snapshot serves as a stored crawl with the same rows.
  const nlohmann::json history = parsed(h.get("/api/history").body);
  // There is no wait before this request, so the snapshot must already be listed once progress
  // reports the crawl as ended.
  ASSERT_EQ(history["history"].size(), 1u);
  const std::string id = history["history"][0]["crawl_id"];
  EXPECT_EQ(done["crawlID"], id);
  // Both sides are sorted by url because the loop below compares them row by row.
  const nlohmann::json stored = parsed(h.get("/api/table?crawl_id=" + id + "&sort=url").body);
  const nlohmann::json current = parsed(h.get("/api/table?sort=url").body);
  EXPECT_EQ(stored["total"], current["total"]);
  ASSERT_EQ(stored["rows"].size(), current["rows"].size());
  for (size_t i = 0; i < stored["rows"].size(); ++i) EXPECT_EQ(stored["rows"][i]["url"], current["rows"][i]["url"]);
  const nlohmann::json storedReport = parsed(h.get("/api/history/crawl?id=" + id + "&light=1").body);
  EXPECT_EQ(storedReport["historical"], true);
  EXPECT_EQ(storedReport["summary"]["crawl_id"], id);
  EXPECT_EQ(storedReport["crawlID"], id);
  // The crawl left a single snapshot, and a comparison needs two.
  EXPECT_EQ(h.get("/api/compare/latest").status, 400);
}

TEST(ViewRoutesTest, AStoredCrawlWithoutDuplicatesAndAComparisonWithoutChanges) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  const std::string older = writeSnapshot(h, 3);
  const std::string newer = writeSnapshot(h, 3);
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());

  EXPECT_EQ(h.get("/api/data?tab=titleDupes&crawl_id=" + older).body, "null\n");
  EXPECT_EQ(h.get("/api/data?tab=descDupes&crawl_id=" + older).body, "null\n");
  // Page 0 is the only 404 among three pages.
  EXPECT_EQ(parsed(h.get("/api/data?tab=errors&crawl_id=" + older).body).size(), 1u);
  for (const char* query : {"/api/fullreport?crawl_id=", "/api/fullreport?light=1&crawl_id=", "/api/history/crawl?id="}) {
    const std::string body = h.get(query + older).body;
    // The raw text is searched because it also fixes the place of the keys: titleDupes must be the
    // last one before the closing brace.
    EXPECT_NE(body.find("\"descDupes\":null,"), std::string::npos) << query;
    EXPECT_NE(body.find("\"titleDupes\":null}"), std::string::npos) << query;
  }

  // Two crawls of the same pages: no change row, in the report and beside it.
  const auto compared = h.get("/api/compare/latest");
  ASSERT_EQ(compared.status, 200) << compared.body;
  const nlohmann::json cmp = parsed(compared.body);
  EXPECT_TRUE(cmp["compare"]["rows"].is_null());
  EXPECT_TRUE(cmp["rows"].is_null());
  // Checks the exact end of the body, which parsing would hide: null rows and not an empty list,
  // then the line end.
  EXPECT_TRUE(compared.body.ends_with(",\"ok\":true,\"rows\":null}\n")) << compared.body;
}

TEST(ViewRoutesTest, StoredCrawlsFromSnapshotFiles) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  // 1,200 rows exceed both the 500 of a light report and the 1,000 that a table page may hold.
  const std::string id = writeSnapshot(h, 1200);
  ASSERT_FALSE(id.empty());

  const nlohmann::json light = parsed(h.get("/api/fullreport?light=1&crawl_id=" + id).body);
  EXPECT_EQ(light["internal"].size(), 500u);
  EXPECT_EQ(light["tableTotals"]["internal"], 1200);
  EXPECT_EQ(light["tableTotals"]["errors"], 12);
  EXPECT_EQ(light["errors"].size(), 12u);
  // The report screens' figures are counted over all 1,200 rows, not the 500 sent.
  const nlohmann::json totals = light["reportTotals"];
  EXPECT_EQ(totals["answered"], 1200);
  EXPECT_EQ(totals["noTitle"], 0);
  EXPECT_EQ(totals["noDescription"], 1200);
  EXPECT_EQ(totals["titleShort"], 0);  // "Страница 0" has 10 characters
  // There are 10, 90, 900 and 200 titles of those lengths, an average of 12.075, reported as a
  // whole number.
  EXPECT_EQ(totals["avgTitleLen"], 12);  // 10, 11, 12 and 13 characters: 14,490 over 1,200 titles
  EXPECT_EQ(totals["redirects"], 0);
  // The totals must not depend on which form of the report was asked for.
  EXPECT_EQ(totals, parsed(h.get("/api/fullreport?crawl_id=" + id).body)["reportTotals"]);
  EXPECT_EQ(light["historical"], true);
  EXPECT_EQ(light["crawlID"], id);
  for (const char* absent : {"links", "compare", "redirectIssues", "canonicalIssues", "hreflangIssues", "sitemapIssues"}) {
    EXPECT_FALSE(light.contains(absent)) << absent;
  }
  const nlohmann::json row = light["internal"][0];
  const std::string snippet = row["text_snippet"];
  // The cut keeps 239 letters and the first byte of "ж", 240 bytes in all. That lone byte is not
  // valid UTF-8 and could not go into JSON as it is.
  EXPECT_EQ(snippet, std::string(239, 'a') + "\xEF\xBF\xBD");  // the dangling byte as U+FFFD
  EXPECT_EQ(row["crawl_path"].size(), 8u);
  EXPECT_FALSE(row.contains("outlinks"));
  EXPECT_FALSE(row.contains("header_text"));

  const nlohmann::json full = parsed(h.get("/api/fullreport?crawl_id=" + id).body);
  EXPECT_EQ(full["internal"].size(), 1200u);
  EXPECT_EQ(full["internal"][0]["crawl_path"].size(), 12u);
  EXPECT_TRUE(full["compare"].is_object());
  EXPECT_EQ(full["links"].size(), 1u);

  // Only 1200 - 1190 = 10 rows remain, fewer than the limit of 220, so this is the last page.
  const nlohmann::json page = parsed(h.get("/api/table?crawl_id=" + id + "&offset=1190&limit=220").body);
  EXPECT_EQ(page["rows"].size(), 10u);
  EXPECT_EQ(page["hasMore"], false);
  EXPECT_EQ(page["rows"][0]["text_snippet"], snippet);
  // The query is "СТРАНИЦА 11" in capitals while the titles are in mixed case, so case folding
  // must cover Cyrillic too. The matches are 1 + 10 + 100 = 111.
  const nlohmann::json found = parsed(h.get("/api/table?crawl_id=" + id + "&q=%D0%A1%D0%A2%D0%A0%D0%90%D0%9D%D0%98%D0%A6%D0%90%2011").body);
  EXPECT_EQ(found["total"], 111);  // 11, 110-119, 1100-1199
  EXPECT_EQ(parsed(h.get("/api/inlinks?crawl_id=" + id + "&url=https://stored.test/page/0").body),
            nlohmann::json::array({"https://stored.test/page/1"}));
  EXPECT_EQ(h.get("/api/compare/latest").status, 400);

  // A changed or removed snapshot is never answered from what an earlier request read.
  const std::string path = h.auditsDir() + "/" + id + ".kscrawl.json";
  // Confirms the file name built here is the one the writer used; removing a path that does not
  // exist would quietly do nothing.
  ASSERT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  // Earlier requests read this same id successfully, so a 404 now shows that the file is looked up
  // again.
  expectPlain(h.get("/api/table?crawl_id=" + id), 404, "load crawl \"" + id + "\": history snapshot not found: " + id);
  const std::string again = writeSnapshot(h, 3);
  const nlohmann::json small = parsed(h.get("/api/table?crawl_id=" + again).body);
  EXPECT_EQ(small["total"], 3);

  // A symbolic link named like a snapshot is not followed.
  std::filesystem::create_symlink("/etc/passwd", h.auditsDir() + "/evil.kscrawl.json");
  const auto evil = h.get("/api/table?crawl_id=evil");
  // The answer is 400 and not 404: the entry exists but is not accepted as a snapshot.
  EXPECT_EQ(evil.status, 400);
  // rfind with position 0 tests only the start of the body, leaving the wording of the reason
  // open.
  EXPECT_EQ(evil.body.rfind("load crawl \"evil\": ", 0), 0u) << evil.body;
  EXPECT_EQ(evil.body.find("root:"), std::string::npos);
}
