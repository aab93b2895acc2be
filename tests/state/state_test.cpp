/*
 * Tests the crawl state: rows and the tables derived from them, inlink counts, progress and log,
 * claim and stop, event frames, link lists and the exchange of registry contents. Tests on the
 * fixture start from a fresh state and registry, add rows and compare snapshots; a snapshot must
 * keep its values while the state moves on. The enrichment tests follow a round trip: rows are
 * copied out without bodies, enriched and put back, where they regain the stored bodies. The link
 * list tests use plain LinkRecord vectors as the reference.
 */
#include "state/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <span>

#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "state/types_json.h"

namespace zv {
namespace {

PageResult page(const std::string& url, int64_t status = 200, const std::string& title = "") {
  PageResult p;
  p.URL = url;
  p.Status = status;
  p.Title = title;
  return p;
}

// Comparing the written text also checks which keys exist: pct is absent before the first crawl
// and present once a status or a claim has set it.
std::string progressJSON(const AppState& s) { return json::toJSON(s.progressSnapshot()); }

// The text after "HH:MM:SS  ", or a marker when the line does not have that form.
std::string logText(const std::string& line) {
  // The dot does not match a line break, so a log text that still contains one gives the marker
  // too.
  static const std::regex form("^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]  (.*)$");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return "<bad line: " + line + ">";
  return m[1];
}

// registry stands before state because members are built in the order of declaration and state is
// built from it; in the other order state would get an object that does not exist yet.
struct StateTest : ::testing::Test {
  InlinkRegistry registry;
  AppState state{registry};
};

TEST_F(StateTest, ProgressBeforeAnyCrawlAndAfterDone) {
  EXPECT_EQ(progressJSON(state),
            R"({"crawling":false,"done":false,"doneData":null,"errors":0,"ext":0,"msg":"","total":0})");

  state.addInternal(page("https://a.test/"));
  state.broadcast("status", {{"msg", "Идёт обработка страниц..."}, {"crawling", true}, {"pct", 0.5}});
  // The keys are given unsorted and come back sorted, since nlohmann::json keeps object keys in
  // order. The event also ends crawling and sets pct to 1 and msg to its own text, whatever the
  // last status said.
  state.broadcast("done", {{"total", 1}, {"errors", 0}, {"titleDupes", 0}, {"descDupes", 0}, {"external", 0}});
  EXPECT_EQ(progressJSON(state),
            R"({"crawling":false,"done":true,"doneData":{"descDupes":0,"errors":0,"external":0,"titleDupes":0,"total":1},)"
            R"("errors":0,"ext":0,"msg":"Готово","pct":1,"total":1})");
  std::vector<std::string> logs = state.recentLogs();
  ASSERT_EQ(logs.size(), 1u);  // the per-page progress text never enters the log
  EXPECT_EQ(logText(logs.back()), "Аудит выполнен");

  // A later status clears the done state.
  state.broadcast("status", {{"msg", "Запуск краулера..."}, {"crawling", true}, {"pct", 0}});
  nlohmann::json p = state.progressSnapshot();
  EXPECT_EQ(p["done"], false);
  EXPECT_TRUE(p["doneData"].is_null());
  EXPECT_EQ(logText(state.recentLogs().back()), "Запуск краулера...");

  // "pagespeed" and "rows" change nothing.
  state.broadcast("pagespeed", {{"status", "started"}});
  state.broadcastJSON("rows", "[]");
  EXPECT_EQ(state.progressSnapshot(), p);
}

TEST_F(StateTest, StatusPayloadsThatAreNotMaps) {
  state.broadcast("status", {{"msg", "x"}});
  state.broadcastJSON("status", "[1,2]");
  EXPECT_EQ(progressJSON(state),
            R"({"crawling":false,"done":false,"doneData":null,"errors":0,"ext":0,"msg":"","total":0})");
  // Data that cannot be parsed does not stop the event: done and msg are set as usual, and
  // doneData alone stays null.
  state.broadcastJSON("done", "not json");
  nlohmann::json p = state.progressSnapshot();
  EXPECT_EQ(p["done"], true);
  EXPECT_TRUE(p["doneData"].is_null());
  EXPECT_EQ(p["msg"], "Готово");
  // A status text is logged as given (not trimmed).
  state.broadcastJSON("status", R"({"msg":" Sitemap: 3 URL ","pct":0})");
  EXPECT_EQ(logText(state.recentLogs().back()), " Sitemap: 3 URL ");
  EXPECT_EQ(state.progressSnapshot()["msg"], " Sitemap: 3 URL ");
}

TEST_F(StateTest, LogTextsAndLimit) {
  // Of these four calls one leaves a line: the text is trimmed, an empty result is dropped, and so
  // is the per-page progress text even with blanks around it.
  state.addLog("  Найдено 5 страниц \n");
  state.addLog(" \t ");
  state.addLog("");
  state.addLog(" Идёт обработка страниц... ");
  std::vector<std::string> logs = state.recentLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logText(logs[0]), "Найдено 5 страниц");

  for (int i = 1; i <= 1000; ++i) state.addLog("line " + std::to_string(i));
  logs = state.recentLogs();
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logText(logs.front()), "line 1");
  state.broadcast("done", nlohmann::json::object());
  logs = state.recentLogs();
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logText(logs.front()), "line 2");
  EXPECT_EQ(logText(logs.back()), "Аудит выполнен");
}

TEST_F(StateTest, InlinkCountsOnEveryCopy) {
  // Three stored pages each link the target twice; the coordinator records each page's internal
  // URLs once, so the registry holds one entry per linking page.
  const std::string target = "https://a.test/t";
  for (int i = 0; i < 3; ++i) {
    std::string src = "https://a.test/p" + std::to_string(i);
    for (const std::string& internalURL : {target}) registry.Add(src, internalURL);
    PageResult p = page(src);
    // A count set on an internal row is replaced by the registry's when the row is copied out, so
    // internal[0] reads 0 below and not 9. The external row further down keeps its 7.
    p.Inlinks = 9;
    state.addInternal(p);
    LinkRecord l;
    l.Source = src;
    l.Target = target;
    // Both records of each page stay in the link list, six in all, while the target counts 3: the
    // count comes from the registry and not from the stored links.
    state.addLinks({l, l});
  }
  PageResult t = page(target, 404, "T");
  t.Inlinks = 5;
  state.addInternal(t);
  state.addError(t);
  PageResult ext = page("https://out.test/", 200);
  ext.IsExternal = true;
  ext.Inlinks = 7;
  state.addExternal(ext);

  EXPECT_EQ(registry.Count(target), 3);
  EXPECT_EQ(registry.Count("https://a.test/never"), 0);
  EXPECT_EQ(state.snapLinks().size(), 6u);
  std::vector<PageResult> internal = state.snapInternal();
  ASSERT_EQ(internal.size(), 4u);
  EXPECT_EQ(internal[0].Inlinks, 0);
  EXPECT_EQ(internal[3].Inlinks, 3);
  EXPECT_EQ(state.snapExternal().at(0).Inlinks, 7);

  FullSnapshot snap = state.fullSnapshot();
  ASSERT_EQ(snap.errors.size(), 1u);
  EXPECT_EQ(snap.errors[0].Inlinks, 3);
  EXPECT_EQ(snap.internal[3].Inlinks, 3);
  EXPECT_EQ(snap.external.at(0).Inlinks, 7);

  // The same source three times counts 3.
  registry.Add("https://a.test/p0", "https://a.test/x");
  registry.Add("https://a.test/p0", "https://a.test/x");
  registry.Add("https://a.test/p0", "https://a.test/x");
  EXPECT_EQ(registry.Count("https://a.test/x"), 3);
  EXPECT_EQ(registry.Sources("https://a.test/x"),
            (std::vector<std::string>{"https://a.test/p0", "https://a.test/p0", "https://a.test/p0"}));

  // Rows copied later see later counts; copies already made keep theirs.
  PageRows before = state.snapInternalRows();
  EXPECT_EQ(state.snapInternalRows().at(3).inlinks(), 3);
  registry.Add("https://a.test/p9", target);
  // A window of one row must give the same count as the whole list: three sources from before plus
  // p9 make 4.
  EXPECT_EQ(state.snapInternalRows(3, 1).at(0).inlinks(), 4);
  EXPECT_EQ(state.snapInternalRows().at(3).inlinks(), 4);
  EXPECT_EQ(state.fullSnapshot().errors.at(0).Inlinks, 4);
  EXPECT_EQ(before.at(3).inlinks(), 3);
  EXPECT_EQ(internal[3].Inlinks, 3);
  // A list that changes is counted again, also when the registry does not.
  state.addInternal(page(target));
  EXPECT_EQ(state.snapInternalRows().back().inlinks(), 4);
  registry.Clear();
  // Clearing is a change like an addition, so the next copy must not reuse the 4 counted before.
  EXPECT_EQ(state.snapInternalRows().at(3).inlinks(), 0);
}

TEST_F(StateTest, InlinkCountsOfAGrowingList) {
  // The first argument is the linking page, the second the target: page 0 has two inlinks. Page 3
  // has one before its row is stored, and the count must show once the row arrives.
  registry.Add("https://a.test/1", "https://a.test/0");
  registry.Add("https://a.test/2", "https://a.test/0");
  registry.Add("https://a.test/0", "https://a.test/3");
  for (int i = 0; i < 3; ++i) state.addInternal(page("https://a.test/" + std::to_string(i)));
  const PageRows first = state.snapInternalRows();
  EXPECT_EQ(first.inlinks(0), 2);
  // Rows appended while the registry stays as it was: the new rows are counted, the first keep
  // theirs, and the earlier copy is left alone.
  state.addInternal(page("https://a.test/3"));
  state.addInternal(page("https://a.test/4"));
  const PageRows grown = state.snapInternalRows();
  ASSERT_EQ(grown.size(), 5u);
  EXPECT_EQ(grown.inlinks(0), 2);
  EXPECT_EQ(grown.inlinks(3), 1);
  EXPECT_EQ(grown.inlinks(4), 0);
  EXPECT_EQ(first.size(), 3u);
  // A registry that changed counts every row again.
  registry.Add("https://a.test/4", "https://a.test/0");
  // The list grows here as well as the registry, so counting the new row alone would leave row 0
  // at 2 instead of 3.
  state.addInternal(page("https://a.test/5"));
  const PageRows later = state.snapInternalRows();
  EXPECT_EQ(later.inlinks(0), 3);
  EXPECT_EQ(later.inlinks(3), 1);
  EXPECT_EQ(grown.inlinks(0), 2);
}

TEST(PageRowsTest, OwnRowsKeepTheirCounts) {
  PageResult a;
  a.URL = "a";
  a.Inlinks = 2;
  // No registry takes part here, so the counts have to come from the rows themselves.
  PageRows rows({a, PageResult{}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.inlinks(0), 2);
  EXPECT_EQ(rows.front()->URL, "a");
  size_t n = 0;
  for (const PageRow& r : rows) n += r->URL.size();
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(toPages(rows).at(0).Inlinks, 2);
  EXPECT_THROW(rows.at(2), std::out_of_range);
}

TEST_F(StateTest, ReplaceInternalRowsRebuildsDerivedTables) {
  registry.Add("https://a.test/", "https://a.test/b");
  registry.Add("https://a.test/c", "https://a.test/b");
  // The statuses lie on both sides of the limit: 400 and 503 are errors, 399 and 0 are not. Rows
  // 0, 1 and 4 have the same title once case and spacing are ignored, yet row 1 stays out of the
  // duplicates because of its status.
  std::vector<PageResult> rows = {
      page("https://a.test/", 200, "Same  Title"), page("https://a.test/b", 399, "Same Title"),
      page("https://a.test/c", 400, "x"),          page("https://a.test/d", 0),
      page("https://a.test/e", 200, " same title"), page("https://a.test/f", 503),
  };
  rows[1].Inlinks = 5;
  state.replaceInternalRows(rows);
  EXPECT_EQ(rows[1].Inlinks, 2);  // the caller's rows carry the counts
  EXPECT_EQ(rows[0].Inlinks, 0);

  FullSnapshot snap = state.fullSnapshot();
  ASSERT_EQ(snap.errors.size(), 2u);
  EXPECT_EQ(snap.errors[0].URL, "https://a.test/c");
  EXPECT_EQ(snap.errors[1].URL, "https://a.test/f");
  ASSERT_EQ(snap.titleDupes.size(), 2u);  // the 399 row is no duplicate
  EXPECT_EQ(snap.titleDupes[0].URL, "https://a.test/");
  EXPECT_EQ(snap.titleDupes[1].URL, "https://a.test/e");
  EXPECT_TRUE(snap.descDupes.empty());
  EXPECT_EQ(state.counts().errors, 2);
  // No report present: none is made.
  EXPECT_TRUE(state.read([](const AppState::Fields& f) { return f.report.SiteURL.empty() && f.report.Rows.empty(); }));

  // With a report present, its rows and site information follow.
  state.write([](AppState::Fields& f) {
    // A SiteURL is enough for the report to count as present. The site title is set outside the
    // report, so finding it inside later proves that it was copied in.
    f.report.SiteURL = "https://a.test";
    f.siteInfo.Title = "Site";
  });
  state.replaceInternalRows(rows);
  state.read([](const AppState::Fields& f) {
    ASSERT_EQ(f.report.Rows.size(), 6u);
    EXPECT_EQ(f.report.Rows[1].Inlinks, 2);
    EXPECT_EQ(f.report.SiteInfo.Title, "Site");
  });
}

// Rows with bodies and every kind of finding the enrichment derives: a redirect chain, canonicals,
// hreflang, sitemap membership, an error row and shared titles.
std::vector<PageResult> rowsWithBodies() {
  using testing::withCanonical;
  using testing::withHreflang;
  // r1 leads to r2 and r2 to the missing page, so the chain ends in a 404. The canonical of /c
  // points at the start of that chain, and the first row and /de name each other through hreflang.
  std::vector<PageResult> rows = {
      withHreflang(testing::page("https://a.test/"), "de=https://a.test/de"),
      testing::page("https://a.test/r1", 301, "https://a.test/r2"),
      testing::page("https://a.test/r2", 302, "https://a.test/missing"),
      testing::page("https://a.test/missing", 404),
      withCanonical(testing::page("https://a.test/c"), "https://a.test/r1"),
      withHreflang(testing::page("https://a.test/de"), "en=https://a.test/"),
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    PageResult& r = rows[i];
    // The three rows with status 200 share one title, which gives the three title duplicates
    // expected later; the redirects and the 404 get a title of their own.
    r.Title = r.Status == 200 ? "Same" : "Own " + std::to_string(i);
    // The index at the end makes each body different, so a body given back to the wrong row shows
    // in the comparison.
    r.SourceHTML = std::string(3000, 'h') + std::to_string(i);
    r.TextSnippet = "text of " + r.URL + std::string(100, 't');
    r.HeaderText = "Content-Type: text/html\r\n";
    r.CrawlPath = {"https://a.test/", r.URL};
    r.Outlinks = {"https://a.test/r1", "https://a.test/c"};
    r.ExternalOut = {"https://out.test/"};
    r.Resources = {"https://a.test/s.css"};
    r.CustomHits = {"hit"};
    r.CustomData = {"data"};
    r.RenderedHTML = "<html>" + r.URL;
    r.Screenshot = "png";
  }
  return rows;
}

TEST_F(StateTest, EnrichmentWithoutBodiesStoresWhatFullRowsWould) {
  const std::vector<LinkRecord> links = {testing::link("https://a.test/", "https://a.test/r1"),
                                         testing::link("https://a.test/", "https://a.test/c"),
                                         testing::link("https://a.test/c", "https://a.test/")};
  const std::vector<std::string> sitemap = {"https://a.test/", "https://a.test/gone"};
  for (const PageResult& r : rowsWithBodies()) state.addInternal(r);
  registry.Add("https://a.test/", "https://a.test/r1");
  registry.Add("https://a.test/", "https://a.test/c");
  // Makes the report present, so that its rows are replaced along with the stored ones and can be
  // compared.
  state.write([](AppState::Fields& f) { f.report.SiteURL = "https://a.test"; });
  // The reference is made from full rows before the first case touches the store. Each case has to
  // end with these same rows, although its enrichment sees no bodies.
  const std::vector<PageResult> expected = enrichCrawlData(state.snapInternal(), {}, links, sitemap).Internal;

  struct Case {
    const char* name;
    bool holdCopy;  // a reader holds the stored rows: bodies are copied, the reader's rows stay whole
    bool reorder;   // the rows come back in another order: bodies are found by URL
    // Without either, each stored row takes the enriched fields where it is (no second row).
  };
  for (const Case& c : {Case{"moved", false, false}, Case{"copied", true, false}, Case{"by URL", false, true}}) {
    SCOPED_TRACE(c.name);
    PageRows held;
    // While held lives, the stored rows have a second owner, and changing them in place would
    // change what that reader sees.
    if (c.holdCopy) held = state.snapInternalRows();
    std::vector<PageResult> light = state.snapInternalForEnrichment();
    for (const PageResult& r : light) EXPECT_TRUE(r.SourceHTML.empty() && r.CrawlPath.empty() && r.Outlinks.empty());
    std::vector<PageResult> enriched = enrichCrawlData(std::move(light), {}, links, sitemap).Internal;
    std::vector<PageResult> want = expected;
    if (c.reorder) {
      // Both lists are turned round together, so want[i] still belongs to position i while the
      // stored order no longer matches.
      std::reverse(enriched.begin(), enriched.end());
      std::reverse(want.begin(), want.end());
    }
    // Only addresses are kept, and the inner block ends the view before the replacement. A live
    // view would itself be a reader of the rows and turn the "moved" case into the "copied" one.
    std::vector<const PageResult*> before;
    {
      const PageRows stored = state.snapInternalRows();
      for (size_t i = 0; i < stored.size(); ++i) before.push_back(&stored.page(i));
    }
    state.replaceEnrichedInternalRows(std::move(enriched));
    {
      const PageRows stored = state.snapInternalRows();
      ASSERT_EQ(stored.size(), before.size());
      // A row keeps its address just when no reader holds it and the order is unchanged. Reversing
      // six rows leaves none in its place, so in the "by URL" case too the addresses differ at
      // each position.
      for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(&stored.page(i) == before[i], !c.holdCopy && !c.reorder) << i;
      // The error rows, the duplicate tables and the report share the stored rows.
      state.read([&](const AppState::Fields& f) {
        const PageList::View errors = f.errors.view();
        ASSERT_EQ(errors.size(), 1u);
        // Pointers are compared, because an equal second copy of the row would pass a comparison
        // by value and still cost its memory.
        EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const PageRow& r) { return r.shared() == errors[0]; }));
        for (size_t i = 0; i < f.report.Rows.size(); ++i) EXPECT_EQ(f.report.Rows.shared()[i], stored.shared(i));
      });
    }

    FullSnapshot snap = state.fullSnapshot();
    EXPECT_EQ(snap.internal, want);
    ASSERT_EQ(snap.errors.size(), 1u);
    // The row is searched for and not indexed, since the reversal moves it from position 3 to
    // position 2.
    EXPECT_EQ(snap.errors[0], *std::find_if(want.begin(), want.end(), [](auto& r) { return r.Status == 404; }));
    EXPECT_EQ(snap.titleDupes.size(), 3u);
    state.read([&](const AppState::Fields& f) {
      ASSERT_EQ(f.report.Rows.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(f.report.Rows[i], want[i]);
    });
    if (c.holdCopy) {
      ASSERT_EQ(held.size(), want.size());
      // The reader must still find its bodies after the replacement. The positions agree because
      // no case both holds a copy and reorders.
      for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held.page(i).SourceHTML, want[i].SourceHTML);
    }
    if (c.reorder) {
      // Back to the crawl order for the next case.
      std::vector<PageResult> again = state.snapInternalForEnrichment();
      std::reverse(again.begin(), again.end());
      state.replaceEnrichedInternalRows(std::move(again));
    }
  }
}

// A crawl's worth of rows, copied for the enrichment on several threads: every row in its order
// with its inlink count and without its body, whether a reader holds the rows or not, and the
// stored rows keep their bodies.
TEST_F(StateTest, ManyRowsCopiedForTheEnrichmentInOrder) {
  constexpr int kRows = 3000;
  for (int i = 0; i < kRows; ++i) {
    PageResult r;
    r.URL = "https://many.test/p" + std::to_string(i);
    r.Status = 200;
    r.SourceHTML = "<p>body " + std::to_string(i) + "</p>";
    r.Outlinks = {"https://many.test/p" + std::to_string((i + 1) % kRows)};
    state.addInternal(r);
    // Rows 0, 7, 14 and so on get one inlink, so counts that slip by one row between threads would
    // show.
    if (i % 7 == 0) registry.Add("https://many.test/p0", r.URL);
  }
  for (bool holdCopy : {false, true}) {
    SCOPED_TRACE(holdCopy ? "copied" : "lent");
    PageRows held;
    if (holdCopy) held = state.snapInternalRows();
    const std::vector<PageResult> light = state.snapInternalForEnrichment();
    ASSERT_EQ(light.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
      ASSERT_EQ(light[i].URL, "https://many.test/p" + std::to_string(i));
      EXPECT_TRUE(light[i].SourceHTML.empty() && light[i].Outlinks.empty()) << i;
      EXPECT_EQ(light[i].Inlinks, i % 7 == 0 ? 1 : 0) << i;
    }
    // Read while light is still alive: making the copies must not have left the stored rows
    // without their bodies.
    const PageRows stored = state.snapInternalRows();
    for (int i = 0; i < kRows; i += 499) EXPECT_EQ(stored.page(i).SourceHTML, "<p>body " + std::to_string(i) + "</p>");
  }
}

// A crawl's worth of enriched rows take their bodies back on several threads: each row keeps its
// enriched fields and gets its own body, whether the stored rows are lent, held by a reader, or
// match the enriched ones only up to a row in the middle (the rest are found by address).
TEST_F(StateTest, ManyEnrichedRowsTakeTheirBodiesBack) {
  constexpr int kRows = 3000;
  // The body follows from the URL, so the right one can be worked out from a row's own address
  // wherever the row ends up.
  auto body = [](const std::string& url) { return "<p>body of " + url + "</p>"; };
  for (int i = 0; i < kRows; ++i) {
    PageResult r;
    r.URL = "https://many.test/p" + std::to_string(i);
    r.Status = 200;
    r.SourceHTML = body(r.URL);
    state.addInternal(r);
  }
  enum class Case { Lent, Held, SwappedInTheMiddle };
  for (Case c : {Case::Lent, Case::Held, Case::SwappedInTheMiddle}) {
    SCOPED_TRACE(static_cast<int>(c));
    PageRows held;
    if (c == Case::Held) held = state.snapInternalRows();
    std::vector<PageResult> enriched = state.snapInternalForEnrichment();
    // Rows 0 to 1999 still match by position. 2000 and 2001 have changed places, so a body handed
    // out by position would land on the wrong address there.
    if (c == Case::SwappedInTheMiddle) std::swap(enriched[2000], enriched[2001]);
    // LinkScore plays the enriched field. It is set to the position after the exchange, so it
    // shows both that the field survives and that the new order is kept.
    for (size_t i = 0; i < enriched.size(); ++i) enriched[i].LinkScore = static_cast<double>(i);
    // The addresses are saved first, because the next call takes the rows away.
    std::vector<std::string> order;
    for (const PageResult& r : enriched) order.push_back(r.URL);
    state.replaceEnrichedInternalRows(std::move(enriched));
    const PageRows stored = state.snapInternalRows();
    ASSERT_EQ(stored.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const PageResult& p = stored.page(i);
      ASSERT_EQ(p.URL, order[i]) << i;
      EXPECT_EQ(p.SourceHTML, body(p.URL)) << i;
      EXPECT_EQ(p.LinkScore, static_cast<double>(i)) << i;
    }
    if (c == Case::Held) {
      for (int i = 0; i < kRows; i += 250) EXPECT_EQ(held.page(i).SourceHTML, body(held.page(i).URL));
    }
    if (c == Case::SwappedInTheMiddle) {
      // Back to the crawl order.
      std::vector<PageResult> again = state.snapInternalForEnrichment();
      std::swap(again[2000], again[2001]);
      state.replaceEnrichedInternalRows(std::move(again));
    }
  }
}

// Rows stored as the crawler stores them, with packed bodies: the copies for the enrichment come
// without bodies, and the enriched rows get the packed bodies back as they were.
TEST_F(StateTest, EnrichmentKeepsPackedBodiesPacked) {
  std::vector<PageResult> rows = rowsWithBodies();
  for (PageResult& r : rows) {
    r.CrawlPath = std::vector<std::string>(20, r.URL + "/path-step");
    ASSERT_TRUE(r.SourceHTML.pack());
    ASSERT_TRUE(r.CrawlPath.pack());
    // Whether the snippet can be packed is left open: the result is ignored here, and further down
    // packed() is asked of the body and the path alone.
    r.TextSnippet.pack();
    state.addInternal(r);
  }
  for (bool holdCopy : {false, true}) {
    SCOPED_TRACE(holdCopy ? "copied" : "moved");
    PageRows held;
    if (holdCopy) held = state.snapInternalRows();
    std::vector<PageResult> light = state.snapInternalForEnrichment();
    ASSERT_EQ(light.size(), rows.size());
    for (const PageResult& r : light) {
      EXPECT_TRUE(r.SourceHTML.empty() && r.TextSnippet.empty() && r.CrawlPath.empty());
      EXPECT_EQ(r.SourceHTML.size(), 0u);
      EXPECT_EQ(r.CrawlPath.size(), 0u);
    }
    state.replaceEnrichedInternalRows(std::move(light));
    PageRows stored = state.snapInternalRows();
    ASSERT_EQ(stored.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const PageResult& p = stored.page(i);
      // A body that was inflated and stored plain would still compare equal below, so the packed
      // form needs its own check.
      EXPECT_TRUE(p.SourceHTML.packed() && p.CrawlPath.packed());
      EXPECT_EQ(p.SourceHTML, rows[i].SourceHTML);
      EXPECT_EQ(p.TextSnippet, rows[i].TextSnippet);
      EXPECT_EQ(p.CrawlPath, rows[i].CrawlPath);
      if (holdCopy) {
        EXPECT_EQ(held.page(i).SourceHTML, rows[i].SourceHTML);
      }
    }
  }
}

TEST(LinkListTest, RecordsComeBackWholeAndViewsStayFrozen) {
  // The fields change with different divisors, so flags and texts occur in many combinations and a
  // mix-up between two fields is likely to show. Source repeats after three records while Target
  // differs in each, which covers both shared and single texts.
  auto record = [](int i) {
    LinkRecord l;
    l.Source = l.SourceURL = "https://a.test/page-with-a-long-name/" + std::to_string(i % 3);
    l.Target = "https://a.test/t" + std::to_string(i);
    l.TargetURL = i % 2 ? l.Target : "";
    l.NormalizedTarget = "a.test/t" + std::to_string(i);
    l.Anchor = "Раздел";
    l.ImageAlt = i % 4 ? "" : "alt";
    l.Text = "Раздел";
    l.Rel = "nofollow ugc";
    l.Type = l.LinkType = i % 5 ? "html" : "image";
    l.Status = 200 + i;
    l.SourceStatus = -1;
    // Close to the upper end of int64_t and different for each record, so storing fewer bits would
    // be noticed.
    l.TargetStatus = std::numeric_limits<int64_t>::max() - i;
    l.Depth = i;
    l.SourceDepth = std::numeric_limits<int64_t>::min();
    l.TargetDepth = 3;
    l.IsInternal = i % 2;
    l.Nofollow = i % 3 == 0;
    l.Sponsored = i % 5 == 0;
    l.UGC = i % 7 == 0;
    l.FromJS = i % 11 == 0;
    l.SourceTitle = "Страница " + std::to_string(i % 3);
    return l;
  };
  std::vector<LinkRecord> want;
  for (int i = 0; i < 3000; ++i) want.push_back(record(i));
  want.push_back(LinkRecord{});

  LinkList list;
  list.append(std::vector<LinkRecord>(want.begin(), want.begin() + 1000));
  // Taken between two appends: it must go on showing its 1000 records while the list grows to
  // 3001.
  LinkList::View early = list.view();
  list.append(std::vector<LinkRecord>(want.begin() + 1000, want.end()));
  EXPECT_EQ(list.toVector(), want);
  ASSERT_EQ(early.size(), 1000u);
  EXPECT_EQ(early.toVector(), std::vector<LinkRecord>(want.begin(), want.begin() + 1000));
  EXPECT_EQ(early[999], want[999]);
  size_t n = 0;
  // The end is exclusive and equals the size here, so records 2990 to 3000 are visited: 3001 -
  // 2990 = 11, in order.
  list.view().forEach(2990, 3001, [&](const LinkRecord& l) { EXPECT_EQ(l, want[2990 + n++]); });
  EXPECT_EQ(n, 11u);

  LinkList moved(std::move(list));
  EXPECT_EQ(moved.size(), want.size());
  EXPECT_EQ(LinkList(moved.toVector()).toVector(), want);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(early.toVector().back(), want[999]);  // a view outlives the list's records
}

// Statuses and depths are stored in 16 bits while they fit; any other value is kept whole, never
// cut short or wrapped, whichever of the six numbers it is: records read back, written as JSON,
// carried into a list made withTextsOf the list, and changed in place from narrow to whole and
// back give their values exactly.
TEST(LinkListTest, NumbersBeyondSixteenBitsAreKeptWhole) {
  using Limits16 = std::numeric_limits<int16_t>;
  using Limits32 = std::numeric_limits<int32_t>;
  using Limits64 = std::numeric_limits<int64_t>;
  // The 16-bit and 32-bit limits come with their neighbours just outside. 1 << 16 and 1 << 32 have
  // only zeros in their low bits, so cut short they would read as 0.
  const int64_t values[] = {0,
                            404,
                            -1,
                            Limits16::max(),
                            Limits16::min(),
                            int64_t{Limits16::max()} + 1,
                            int64_t{Limits16::min()} - 1,
                            int64_t{1} << 16,
                            Limits32::max(),
                            Limits32::min(),
                            int64_t{Limits32::max()} + 1,
                            int64_t{Limits32::min()} - 1,
                            int64_t{1} << 32,
                            Limits64::max(),
                            Limits64::min()};
  std::vector<LinkRecord> records;
  for (size_t field = 0; field < 6; ++field) {
    for (int64_t v : values) {
      LinkRecord l;
      l.Source = "https://a.test/";
      l.Target = "https://a.test/t" + std::to_string(records.size());
      int64_t* numbers[6] = {&l.Status, &l.SourceStatus, &l.TargetStatus, &l.Depth, &l.SourceDepth, &l.TargetDepth};
      // The other five numbers keep small values that differ by field, from 1 to 6, so a large
      // value that lands in the wrong field or disturbs another one shows. Six fields with 15
      // values each give 90 records.
      for (size_t k = 0; k < 6; ++k) *numbers[k] = static_cast<int64_t>(k + 1);
      *numbers[field] = v;
      records.push_back(l);
    }
  }
  LinkList list(records);
  const LinkList::View view = list.view();
  ASSERT_EQ(view.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(json::toJSON(view[i]), json::toJSON(records[i])) << i;
    json::Writer w;
    json::write(w, view, i);
    EXPECT_EQ(w.take(), json::toJSON(records[i])) << i;
  }

  LinkList derived = LinkList::withTextsOf(view);
  // Stored records refer to their texts by number. They can be taken over unchanged because
  // derived starts with the same texts under the same numbers; the numbers beyond 16 bits have to
  // come along too.
  derived.assignRecords(view.size(), [&](size_t i) { return view.stored(i); });
  EXPECT_EQ(json::toJSON(derived.toVector()), json::toJSON(records));

  // In place: every record's Status and Depth change places, twice over.
  auto swapStatusAndDepth = [](LinkList::Stored& s, LinkList& holder) {
    // Numbers are read and written through the holder, which turns the stored form into full
    // values and back. A value that needs another form after the swap is handled there.
    LinkList::Numbers n = holder.numbers(s);
    std::swap(n.Status, n.Depth);
    holder.setNumbers(s, n);
  };
  std::vector<LinkRecord> swapped = records;
  for (LinkRecord& l : swapped) std::swap(l.Status, l.Depth);
  list.updateInPlace(LinkList::withTextsOf(list.view()), swapStatusAndDepth);
  EXPECT_EQ(json::toJSON(list.toVector()), json::toJSON(swapped));
  EXPECT_EQ(json::toJSON(view.toVector()), json::toJSON(records));  // the view taken before
  list.updateInPlace(LinkList::withTextsOf(list.view()), swapStatusAndDepth);
  EXPECT_EQ(json::toJSON(list.toVector()), json::toJSON(records));

  // More records with whole numbers than 16 bits can count keep each its own.
  LinkList many;
  constexpr int64_t kMany = 70000;
  LinkRecord deep;
  deep.Source = "https://a.test/";
  for (int64_t i = 0; i < kMany; ++i) {
    // Depth starts at 32768, one past the 16-bit limit, so each of the 70000 records needs a whole
    // number.
    deep.Depth = Limits16::max() + 1 + i;
    many.push_back(deep);
  }
  const LinkList::View manyView = many.view();
  // 65535 and 65536 lie on both sides of what a 16-bit index can count. An index that wrapped
  // would give record 65536 the Depth of record 0, which is 32768 and not 98304.
  for (int64_t i : {int64_t{0}, int64_t{65535}, int64_t{65536}, kMany - 1}) {
    EXPECT_EQ(manyView[static_cast<size_t>(i)].Depth, Limits16::max() + 1 + i) << i;
    EXPECT_EQ(many.numbers(manyView.stored(static_cast<size_t>(i))).Depth, Limits16::max() + 1 + i) << i;
  }
}


// A list made with the texts of a view numbers them as the view does, adds a text only when it
// is new, and takes records by number and further records as any list.
TEST(LinkListTest, AListWithTheTextsOfAViewNumbersTextsAsTheViewDoes) {
  LinkRecord a;
  a.Source = a.SourceURL = "https://a.test/";
  a.Target = "https://a.test/b";
  a.Type = "html";
  LinkList list;
  for (int i = 0; i < 1500; ++i) {
    // Each record brings one new text, its anchor, while the others repeat, so the list ends with
    // far fewer texts than its records have fields.
    a.Anchor = "anchor " + std::to_string(i);
    list.push_back(a);
  }
  const LinkList::View view = list.view();
  LinkList derived = LinkList::withTextsOf(view);
  EXPECT_TRUE(derived.empty());
  // The number the view already uses for this text. derived has to answer with the same one, or
  // records taken over by number would point at other texts.
  const uint32_t target = view.stored(0).Target;
  EXPECT_EQ(derived.textNumber("https://a.test/b"), target);
  // The empty text has number 0 in a derived list as well and is not added as a new one.
  EXPECT_EQ(derived.textNumber(""), 0u);
  const uint32_t fresh = derived.textNumber("a.test/b");
  // Numbers start at 0 and have no gaps, so the first new text gets the view's textCount().
  EXPECT_EQ(fresh, view.textCount());
  EXPECT_EQ(derived.textNumber("a.test/b"), fresh);
  derived.assignRecords(view.size(), [&](size_t i) {
    LinkList::Stored s = view.stored(i);
    // Replacing the number alone gives all 1500 records the new text, which is stored once.
    s.NormalizedTarget = fresh;
    return s;
  });
  a.Anchor = "anchor 1499";
  derived.push_back(a);
  list.push_back(a);
  const std::vector<LinkRecord> records = derived.toVector();
  ASSERT_EQ(records.size(), 1501u);
  EXPECT_EQ(records[7].Anchor, "anchor 7");
  EXPECT_EQ(records[7].NormalizedTarget, "a.test/b");
  EXPECT_EQ(records[1500].Anchor, "anchor 1499");
  // a has no NormalizedTarget, so the record added in the ordinary way must not pick up the text
  // the assigned ones were given.
  EXPECT_EQ(records[1500].NormalizedTarget, "");
  EXPECT_EQ(derived.view().textCount(), view.textCount() + 1);  // the repeated anchor is found, not added
  EXPECT_EQ(view.size(), 1500u);
  EXPECT_EQ(list.toVector().back().Anchor, "anchor 1499");
}

// Records stored a batch at a time (their texts looked up on several threads) come out as
// storing them one by one gives them: the same records, the same texts under the same numbers,
// whatever the cuts between batches and whatever the list held before.
TEST(LinkListTest, BatchesAreStoredAsRecordByRecord) {
  std::vector<LinkRecord> records;
  for (int i = 0; i < 5000; ++i) {
    LinkRecord l;
    l.Source = "https://a.test/p" + std::to_string(i / 40);  // a page's links come together
    l.SourceURL = i % 7 ? l.Source : "";
    // 31 and 997 have no common factor, so the targets jump about and repeat only after 997
    // records. Each occurs at least five times in the 5000, often in different batches.
    l.Target = "https://a.test/p" + std::to_string((i * 31) % 997);
    l.TargetURL = i % 3 ? l.Target : "https://a.test/final" + std::to_string(i % 5);
    l.NormalizedTarget = i % 4 ? "a.test/p" + std::to_string((i * 31) % 997) : l.Target;
    l.Anchor = i % 9 ? "Раздел " + std::to_string(i % 250) : l.Source;  // a text of another field
    l.ImageAlt = i % 13 ? "" : "alt";
    l.Text = i % 2 ? l.Anchor : "";
    l.Rel = i % 6 ? "" : "nofollow ugc";
    l.Type = i % 5 ? "html" : "image";
    l.LinkType = i % 10 ? l.Type : "redirect";
    l.SourceTitle = "Страница " + std::to_string(i / 40);
    l.Status = 200 + i % 3;
    l.TargetDepth = i;
    if (i % 500 == 3) l.SourceStatus = std::numeric_limits<int64_t>::max() - i;  // kept whole
    l.IsInternal = i % 2;
    l.Nofollow = i % 6 == 0;
    l.FromJS = i % 11 == 0;
    records.push_back(l);
  }
  // The default record comes last, so it is also the one left alone in the final batch of the
  // uneven cuts.
  records.push_back(LinkRecord{});
  std::vector<LinkRecordView> views;
  for (const LinkRecord& l : records) {
    // The values are given by position, so this order must follow the one LinkRecordView takes.
    // Two texts exchanged here would still compile and change what both lists store.
    views.push_back({l.Source, l.SourceURL, l.Target, l.TargetURL, l.NormalizedTarget, l.Anchor, l.ImageAlt,
                     l.Text, l.Rel, l.Type, l.LinkType, l.Status, l.SourceStatus, l.TargetStatus, l.Depth,
                     l.SourceDepth, l.TargetDepth, l.IsInternal, l.Nofollow, l.Sponsored, l.UGC, l.FromJS,
                     l.SourceTitle});
  }
  const size_t n = views.size();
  // The numbers are offsets into the views, not batch sizes: 41 twice gives a batch of 41 - 41 = 0
  // records, and n - 1 leaves a single record for the last one.
  const std::vector<std::vector<size_t>> cutsOf = {
      {},                                  // one batch
      {1, 2, 3, 40, 41, 41, 2000, n - 1},  // uneven, with an empty batch and a last single record
      {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2500, 3500, 4500},
  };
  // What the list holds before: nothing, some of the same records, or the texts of another list.
  for (int before = 0; before < 3; ++before) {
    for (const std::vector<size_t>& cuts : cutsOf) {
      SCOPED_TRACE(::testing::Message() << "before " << before << ", " << cuts.size() << " cuts");
      LinkList early;
      // Each seventh record, up to index 299 * 7 = 2093, so the list already knows part of the
      // texts but not all of them.
      for (size_t i = 0; i < 300; ++i) early.push_back(records[i * 7]);
      // Called once for each of the two lists, so that they start with equal contents and differ
      // only in the way the records are added.
      auto start = [&] {
        if (before == 1) {
          LinkList l;
          for (size_t i = 0; i < 300; ++i) l.push_back(records[i * 7]);
          return l;
        }
        return before == 2 ? LinkList::withTextsOf(early.view()) : LinkList();
      };
      LinkList one = start(), batched = start();
      // Storing one at a time gives the reference for both the records and the numbers of the
      // texts.
      for (const LinkRecordView& v : views) one.push_back(v);
      std::vector<std::span<const LinkRecordView>> batches;
      size_t from = 0;
      for (size_t cut : cuts) {
        batches.emplace_back(views.data() + from, cut - from);
        from = cut;
      }
      // What is left after the last cut; without cuts this is the whole list in one batch.
      batches.emplace_back(views.data() + from, n - from);
      batched.appendBatches(batches);

      const LinkList::View a = one.view(), b = batched.view();
      ASSERT_EQ(b.size(), a.size());
      ASSERT_EQ(b.textCount(), a.textCount());
      // The texts are compared number by number, since two lists can hold equal records and still
      // number their texts differently.
      for (uint32_t t = 0; t < a.textCount(); ++t) ASSERT_EQ(b.textAt(t), a.textAt(t)) << t;
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(b.textIndexes(i), a.textIndexes(i)) << i;
        ASSERT_EQ(b[i], a[i]) << i;
      }
      // The list goes on taking records one by one after batches.
      batched.push_back(records[17]);
      // The texts of record 17 are all known by now, so adding it once more must not add a text.
      // That would fail if the batches had left the lookup incomplete.
      EXPECT_EQ(batched.view().textCount(), a.textCount());
    }
  }
}

TEST_F(StateTest, ResetKeepsThePreviousAudit) {
  ASSERT_TRUE(state.claimCrawl());
  EXPECT_EQ(progressJSON(state),
            R"({"crawling":true,"done":false,"doneData":null,"errors":0,"ext":0,"msg":"Инициализация...","pct":0,"total":0})");
  // Of these four fields three must outlive the reset and one, the settings, must be emptied; the
  // checks at the end tell them apart.
  state.write([](AppState::Fields& f) {
    f.baseURL = "https://old.test";
    f.report.SiteURL = "https://old.test";
    f.siteInfo.Title = "Old";
    f.settings.URL = "https://old.test";
  });
  state.addInternal(page("https://old.test/"));
  state.addError(page("https://old.test/x", 404));
  state.addExternal(page("https://out.test/"));
  state.addLinks({LinkRecord{}});
  // One record in each table, so that a table found empty afterwards was really cleared.
  state.replaceIssueTables({RedirectIssue{}}, {CanonicalIssue{}}, {HreflangIssue{}}, {SitemapIssue{}});
  CompareReport cmp;
  cmp.NewURLs = {"u"};
  state.replaceCompare(cmp);
  state.addLog("old line");
  registry.Add("a", "b");

  state.reset();
  EXPECT_EQ(progressJSON(state),
            R"({"crawling":true,"done":false,"doneData":null,"errors":0,"ext":0,"msg":"Готов к запуску","pct":0,"total":0})");
  EXPECT_TRUE(state.recentLogs().empty());
  EXPECT_TRUE(state.snapLinks().empty());
  IssueTables t = state.snapIssueTables();
  EXPECT_TRUE(t.redirect.empty() && t.canonical.empty() && t.hreflang.empty() && t.sitemap.empty());
  EXPECT_TRUE(state.snapCompare().NewURLs.empty());
  EXPECT_EQ(registry.Count("b"), 0);
  state.read([](const AppState::Fields& f) {
    EXPECT_EQ(f.baseURL, "https://old.test");
    EXPECT_EQ(f.report.SiteURL, "https://old.test");
    EXPECT_EQ(f.siteInfo.Title, "Old");
    EXPECT_TRUE(f.settings.URL.empty());
  });
  EXPECT_TRUE(state.running());  // the claim survives the reset
  // The stop channel stays with the claim, so the crawl can still be stopped after the reset.
  EXPECT_NE(state.currentStopChannel(), nullptr);
}

TEST_F(StateTest, ClaimAndStop) {
  EXPECT_EQ(state.currentStopChannel(), nullptr);
  EXPECT_FALSE(state.requestStop());  // before the first crawl
  ASSERT_TRUE(state.claimCrawl());
  EXPECT_FALSE(state.claimCrawl());  // a second claim changes nothing
  StopView first = state.currentStopChannel();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->closed());
  EXPECT_TRUE(state.requestStop());
  // Only the request that closes the channel returns true; a repeat tells its caller that there
  // was nothing left to stop.
  EXPECT_FALSE(state.requestStop());
  EXPECT_TRUE(first->closed());
  state.clearRunning();
  EXPECT_FALSE(state.running());
  EXPECT_EQ(state.currentStopChannel(), first);  // kept until the next claim
  ASSERT_TRUE(state.claimCrawl());
  // The new claim needs a channel of its own: the old one is closed and would end the new crawl at
  // once.
  EXPECT_NE(state.currentStopChannel(), first);
  EXPECT_FALSE(state.currentStopChannel()->closed());
}

TEST_F(StateTest, IssuesAreNormalisedWhenStored) {
  IssueRecord a;
  a.Code = "missing_title";
  a.URLs = {"b", "a"};
  a.Severity = "low";
  IssueRecord b = a;
  b.URLs = {"c", "b"};
  IssueRecord single;
  single.Code = "duplicate_title";
  single.URLs = {"x"};
  // a and b share a code and are merged: {b, a} and {c, b} give a, b, c, which counts 3 and not 4.
  // The severity "low" is replaced by "high", and a duplicate title with a single URL is dropped.
  state.replaceIssues({a, b, single});
  std::vector<IssueRecord> issues = state.snapIssues();
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].URLs, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(issues[0].Count, 3);
  EXPECT_EQ(issues[0].Severity, "high");
  // Storing issues must not bring a report into being; once SiteURL is set below, the same call
  // fills the report's issues too.
  EXPECT_TRUE(state.read([](const AppState::Fields& f) { return !f.reportPresent() && f.report.Issues.empty(); }));

  state.write([](AppState::Fields& f) { f.report.SiteURL = "https://a.test"; });
  state.replaceIssues({a});
  EXPECT_EQ(state.read([](const AppState::Fields& f) { return f.report.Issues; }), state.snapIssues());
}

TEST_F(StateTest, AddLinksWithEmptyListAndComparisonWithoutRows) {
  state.addLinks({});
  EXPECT_TRUE(state.snapLinks().empty());
  CompareReport cmp;
  cmp.LeftFile = "a.kscrawl.json";
  state.replaceCompare(cmp);
  // The key is written with null and not with an empty array, and a reader of the JSON can tell
  // the two apart.
  EXPECT_NE(json::toJSON(state.snapCompare()).find(R"("rows":null)"), std::string::npos);
}

TEST_F(StateTest, RowWindows) {
  for (int i = 0; i < 5; ++i) state.addInternal(page("https://a.test/" + std::to_string(i)));
  EXPECT_EQ(state.snapInternalRows().size(), 5u);
  // The arguments are a start and a length: (1, 2) gives rows 1 and 2. A window that runs past the
  // end is shortened, as (4, 10) is to one row, and one that starts beyond the end is empty.
  PageRows mid = state.snapInternalRows(1, 2);
  ASSERT_EQ(mid.size(), 2u);
  EXPECT_EQ(mid[0]->URL, "https://a.test/1");
  EXPECT_EQ(mid[1]->URL, "https://a.test/2");
  EXPECT_EQ(state.snapInternalRows(4, 10).size(), 1u);
  EXPECT_TRUE(state.snapInternalRows(9, 10).empty());
  EXPECT_TRUE(state.snapExternalRows(0, 3).empty());
}

TEST_F(StateTest, EventFramesAndFullQueues) {
  auto full = std::make_shared<EventClient>();
  auto open = std::make_shared<EventClient>();
  for (size_t i = 0; i < kEventClientQueueSize; ++i) ASSERT_TRUE(full->offer(std::make_shared<const std::string>("x")));
  EXPECT_FALSE(full->offer(std::make_shared<const std::string>("y")));

  state.broadcastJSON("rows", "[]");  // no client: nothing to see
  state.addSSEClient(full);
  state.addSSEClient(open);
  // Registering a client again has no effect, so the count is 2; otherwise this client would get
  // each frame twice.
  state.addSSEClient(open);
  EXPECT_EQ(state.sseClientCount(), 2u);

  state.broadcast("status", {{"msg", "<b>&"}, {"crawling", true}, {"pct", 0}});
  // The frame is dropped for the client whose queue is full, which stays registered with what it
  // had. The other client still gets the frame, so a slow reader does not hold up the rest.
  EXPECT_EQ(full->size(), kEventClientQueueSize);
  auto frame = open->tryPop();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(**frame, "event: status\ndata: {\"crawling\":true,\"msg\":\"\\u003cb\\u003e\\u0026\",\"pct\":0}\n\n");

  std::vector<PageResult> rows = {page("https://a.test/")};
  state.broadcastJSON("rows", json::toJSON(rows));
  frame = open->pop(std::chrono::milliseconds(100));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(**frame, "event: rows\ndata: " + json::toJSON(rows) + "\n\n");
  // A frame written in place reaches the clients byte for byte and changes nothing in the state.
  const nlohmann::json before = state.progressSnapshot();
  // Start, data and end joined by hand must give the same bytes as eventFrameText() makes from the
  // name and the data.
  std::string whole = eventFrameStart("rows", 64);
  whole.append(json::toJSON(rows)).append(kEventFrameEnd);
  state.broadcastFrame(whole);
  frame = open->pop(std::chrono::milliseconds(100));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(**frame, eventFrameText("rows", json::toJSON(rows)));
  EXPECT_EQ(state.progressSnapshot(), before);

  state.removeSSEClient(open);
  state.removeSSEClient(std::make_shared<EventClient>());  // not registered: ignored
  EXPECT_EQ(state.sseClientCount(), 1u);
  state.broadcast("pagespeed", {{"status", "skipped"}});
  EXPECT_FALSE(open->tryPop().has_value());
  // An empty queue makes pop() return without a frame once the time is up, so a caller has to
  // check the result.
  EXPECT_FALSE(open->pop(std::chrono::milliseconds(1)).has_value());
}

TEST(EventHelpers, FrameAndLogLineForms) {
  EXPECT_EQ(eventFrameText("done", "{}"), "event: done\ndata: {}\n\n");
  // mktime() reads these fields as local time, with tm_mon counted from 0, tm_year from 1900 and
  // -1 leaving summer time to it. The log line shows local time too, so 14:05:09 comes back
  // whatever the time zone of the machine.
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  auto at = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(logLine(at, "текст"), "14:05:09  текст");
  // An array and a text that cannot be parsed both give null without an exception; an object is
  // passed on as it is.
  EXPECT_TRUE(mapFromPayload(nlohmann::json::array()).is_null());
  EXPECT_TRUE(mapFromPayloadText("{").is_null());
  EXPECT_EQ(mapFromPayloadText(R"({"a":1})"), (nlohmann::json{{"a", 1}}));
}

TEST(ProcessWideState, OneStateOneRegistry) {
  EXPECT_EQ(&appState(), &appState());
  // Links added through inlinkRegistry() therefore count in the rows of appState(); with two
  // registries the counts would stay at 0.
  EXPECT_EQ(&appState().inlinks(), &inlinkRegistry());
}

TEST(InlinkRegistryTest, ReplaceWithSwapsPreparedEntries) {
  InlinkRegistry live;
  live.Add("https://a.test/old", "https://a.test/x");
  InlinkRegistry prepared;
  prepared.Add("https://a.test/1", "https://a.test/y");
  prepared.Add("https://a.test/2", "https://a.test/y");
  // Kept to see that the exchange counts as a change; otherwise counts made from the old entries
  // could pass as current.
  const uint64_t before = live.generation();

  live.replaceWith(prepared);
  EXPECT_NE(live.generation(), before);
  EXPECT_EQ(live.Count("https://a.test/x"), 0);
  EXPECT_EQ(live.Count("https://a.test/y"), 2);
  EXPECT_EQ(live.Sources("https://a.test/y"), (std::vector<std::string>{"https://a.test/1", "https://a.test/2"}));
  // Later additions keep using the taken-over source names.
  live.Add("https://a.test/1", "https://a.test/z");
  EXPECT_EQ(live.Sources("https://a.test/z"), (std::vector<std::string>{"https://a.test/1"}));
  // The prepared registry holds what the live one had.
  EXPECT_EQ(prepared.Count("https://a.test/x"), 1);
  // The exchange goes both ways, so the two sources of y are gone from here and not merely copied.
  EXPECT_EQ(prepared.Count("https://a.test/y"), 0);
}

}  // namespace
}  // namespace zv
