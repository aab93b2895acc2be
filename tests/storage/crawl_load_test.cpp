/*
 * Takes crawls through the reading side: a crawl file or history snapshot is read, completed and,
 * for loads, swapped into the application state. crawlIntoState builds a crawl with links,
 * redirects, duplicates and issue tables, and viewOfState captures it so that the state before
 * saving can be compared with the state after loading. Further tests read files written by hand
 * with gaps in them, and check that a refused or failed load changes nothing. The state and the
 * inlink registry are shared by the process and have to change together, which the concurrent
 * loads put to the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/enrich.h"
#include "analysis/issues_library.h"
#include "state/state.h"
#include "state/storage_security.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

const std::string kBase = "https://load.example";

PageResult page(const std::string& path, int64_t status, const std::string& title,
                const std::vector<std::string>& outlinks) {
  PageResult p;
  p.URL = kBase + path;
  p.Status = status;
  p.Title = title;
  // Built from the title, so pages whose titles differ only in case or spacing have descriptions
  // that differ in the same way.
  p.Desc = "Описание " + title;
  p.ContentType = "text/html";
  p.Indexed = status == 200 ? "yes" : "";
  for (const auto& o : outlinks) p.Outlinks.push_back(kBase + o);
  // Counts repeated targets too: the home page lists "/a" twice and gets 4.
  p.Links = static_cast<int64_t>(outlinks.size());
  // The cookie line in the middle must vanish on storage while its neighbours stay in order.
  p.HeaderText = "Content-Type: text/html\nSet-Cookie: a=b\nX-Served-By: cache";
  p.CookiesText = "a=b";
  return p;
}

LinkRecord link(const std::string& from, const std::string& to, const std::string& type = "html") {
  LinkRecord l;
  l.Source = kBase + from;
  l.Target = kBase + to;
  l.Type = type;
  l.Anchor = type;
  l.Text = type;
  l.IsInternal = true;
  return l;
}

// Runs a small crawl into the application state the way the crawl and its end-of-crawl pass
// store it: rows with registry entries, then enriched rows, links, tables and the library.
void crawlIntoState() {
  AppState& st = appState();
  InlinkRegistry& reg = inlinkRegistry();
  st.reset();
  // "Same title" and "same  title" differ in case and spacing but must be grouped as duplicates.
  // "/old" leads to "/older" and on to "/a", a redirect in two steps that fills the redirect
  // table.
  std::vector<PageResult> pages = {
      page("/", 200, "Home", {"/a", "/b", "/old", "/a"}),
      page("/a", 200, "Same title", {"/", "/b"}),
      page("/b", 200, "same  title", {"/", "/missing"}),
      page("/old", 301, "", {}),
      page("/missing", 404, "Not found", {}),
      page("/older", 301, "", {}),
  };
  pages[3].RedirectTo = kBase + "/older";
  pages[5].RedirectTo = kBase + "/a";
  std::vector<LinkRecord> links;
  for (const auto& p : pages) {
    for (const auto& o : p.Outlinks.list()) {
      reg.Add(p.URL, o);
      // link() puts the base back in front, so the prefix is cut off here to avoid doubling it.
      links.push_back(link(p.URL.substr(kBase.size()), o.substr(kBase.size())));
    }
  }
  // The redirecting pages have no outlinks, so the loop added nothing for them. Their targets are
  // registered here, since a redirect counts as an inlink of its target.
  reg.Add(pages[3].URL, pages[3].RedirectTo);
  reg.Add(pages[5].URL, pages[5].RedirectTo);
  links.push_back(link("/old", "/older", "redirect"));
  links.push_back(link("/older", "/a", "redirect"));
  for (auto& p : pages) {
    st.addInternal(p);
    // Of the six pages only "/missing" qualifies. The external page with status 503 goes to the
    // external list alone, so the error count stays at 1.
    if (p.Status >= 400) st.addError(p);
  }
  PageResult ext;
  ext.URL = "https://elsewhere.example/";
  ext.IsExternal = true;
  ext.Status = 503;
  ext.Inlinks = 7;
  st.addExternal(ext);
  st.addLinks(links);
  st.write([](AppState::Fields& f) {
    f.baseURL = kBase;
    f.settings.URL = kBase;
    f.settings.PageSpeedKey = "secret-key";
    f.settings.CustomHeaders = "Authorization: Bearer t";
    f.siteInfo = SiteInfo{};
    f.siteInfo.BaseURL = kBase;
    f.siteInfo.RobotsExists = false;
    f.report = AuditReport{};
    f.report.SiteURL = kBase;
    // "/gone" is listed in the sitemap but was not crawled, which gives the sitemap check
    // something to report.
    f.report.SitemapURLs = {kBase + "/", kBase + "/gone"};
  });
  st.addLog("Старт");

  // Works on snapshots taken out of the state, so nothing in the state changes until the results
  // are put back below.
  EnrichedCrawl e = enrichCrawlData(st.snapInternal(), st.snapExternal(), st.snapLinks(), {kBase + "/", kBase + "/gone"});
  st.replaceInternalRows(e.Internal);
  st.replaceLinks(e.Links);
  st.replaceIssueTables(e.RedirectIssues, e.CanonicalIssues, e.HreflangIssues, e.SitemapIssues);
  // Taken after the rows were replaced, so the issue library is built from the enriched pages and
  // not from the raw ones.
  FullSnapshot snap = st.fullSnapshot();
  st.replaceIssues(buildIssuesLibrary(snap.siteInfo, snap.internal, e.RedirectIssues, e.CanonicalIssues,
                                      e.HreflangIssues, e.SitemapIssues));
}

struct StateView {
  std::vector<PageResult> internal, errors, titleDupes, descDupes, external;
  std::vector<LinkRecord> links;
  IssueTables tables;
  std::vector<IssueRecord> issues;
};

StateView viewOfState() {
  AppState& st = appState();
  // The parts come from several separate reads, so they belong together only while no other thread
  // changes the state.
  FullSnapshot snap = st.fullSnapshot();
  return StateView{snap.internal, snap.errors, snap.titleDupes, snap.descDupes, snap.external,
                   st.snapLinks(),  st.snapIssueTables(), st.snapIssues()};
}

}  // namespace

TEST(CrawlFileRoundTrip, SavedCrawlLoadsBackWithTheSameTables) {
  crawlIntoState();
  const StateView before = viewOfState();
  // These checks make sure there is something to compare: two empty tables would match without
  // proving that they were saved.
  ASSERT_EQ(before.internal.size(), 6u);
  ASSERT_EQ(before.titleDupes.size(), 2u);
  ASSERT_FALSE(before.tables.redirect.empty());
  ASSERT_FALSE(before.issues.empty());
  EXPECT_EQ(before.internal[1].Inlinks, 3);  // "/a": twice from the home page, once as a redirect target

  Result<std::string> saved = saveCrawlFile();
  ASSERT_FALSE(saved.err) << saved.err.text();
  const std::string text = readFile(saved.value);
  // Looks for the values themselves anywhere in the text, whichever field they might have come
  // through.
  EXPECT_EQ(text.find("secret-key"), std::string::npos);
  EXPECT_EQ(text.find("Bearer"), std::string::npos);
  EXPECT_EQ(text.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(text.find("a=b"), std::string::npos);

  // Another crawl replaces the state, with a comparison report that the load must keep.
  appState().reset();
  // With the registry emptied, inlink counts after the load can only come from the file.
  inlinkRegistry().Clear();
  CompareReport cmp;
  cmp.LeftFile = "left";
  appState().replaceCompare(cmp);

  Result<std::string> loaded = loadCrawlFile(saved.value);
  ASSERT_FALSE(loaded.err) << loaded.err.text();
  EXPECT_EQ(loaded.value, saved.value);
  const StateView after = viewOfState();
  // Compared as JSON text for readable differences; the stored rows lose their cookie lines.
  auto asStored = [](const std::vector<PageResult>& rows) { return json::toJSON(pageResultsForStorage(rows), true); };
  EXPECT_EQ(json::toJSON(after.internal, true), asStored(before.internal));
  EXPECT_EQ(json::toJSON(after.errors, true), asStored(before.errors));
  EXPECT_EQ(json::toJSON(after.titleDupes, true), asStored(before.titleDupes));
  EXPECT_EQ(json::toJSON(after.descDupes, true), asStored(before.descDupes));
  EXPECT_EQ(json::toJSON(after.external, true), asStored(before.external));
  EXPECT_EQ(json::toJSON(after.links, true), json::toJSON(before.links, true));
  EXPECT_EQ(json::toJSON(after.tables.redirect, true), json::toJSON(before.tables.redirect, true));
  EXPECT_EQ(after.tables.canonical, before.tables.canonical);
  EXPECT_EQ(after.tables.hreflang, before.tables.hreflang);
  EXPECT_EQ(json::toJSON(after.tables.sitemap, true), json::toJSON(before.tables.sitemap, true));
  EXPECT_EQ(json::toJSON(after.issues, true), json::toJSON(before.issues, true));
  for (const auto& p : after.internal) {
    EXPECT_EQ(p.HeaderText, "Content-Type: text/html\nX-Served-By: cache");
    EXPECT_EQ(p.CookiesText, "");
  }

  appState().read([&](const AppState::Fields& f) {
    EXPECT_EQ(f.baseURL, kBase);
    EXPECT_EQ(f.settings.PageSpeedKey, "");
    // Blanked in the file, so loading cannot bring them back; the ordinary settings, such as the
    // URL, do return.
    EXPECT_EQ(f.settings.CustomHeaders, "");
    EXPECT_EQ(f.settings.URL, kBase);
    // The comparison report is not part of the crawl, so replacing the crawl must leave it alone.
    EXPECT_EQ(f.compare.LeftFile, "left");
    EXPECT_TRUE(f.doneFlag);
    EXPECT_EQ(f.progress, (nlohmann::json{{"msg", "Краул открыт из файла"},
                                          {"crawling", false},
                                          {"pct", 1},
                                          {"total", 6},
                                          {"errors", 1},
                                          {"ext", 1}}));
    EXPECT_EQ(f.doneData, (nlohmann::json{{"total", 6}, {"errors", 1}, {"external", 1}}));
    // The one log line comes from the file; the load adds none of its own.
    ASSERT_EQ(f.logs.size(), 1u);
    EXPECT_NE(f.logs[0].find("Старт"), std::string::npos);
    EXPECT_EQ(f.report.SiteURL, kBase);
    EXPECT_TRUE(f.report.RobotsOK);  // no robots.txt issues, even without robots.txt
    EXPECT_FALSE(f.report.RobotsExists);
    EXPECT_TRUE(f.report.SitemapOK);
    EXPECT_EQ(f.report.SitemapURLs.size(), 2u);
    // The report carries its own view of the crawl, so it has to be filled from the same file as
    // the state's tables.
    EXPECT_EQ(f.report.Rows.size(), 6u);
    EXPECT_EQ(f.report.External.size(), 1u);
    EXPECT_EQ(f.report.Links.toVector(), before.links);
    EXPECT_EQ(f.report.Issues, before.issues);
    EXPECT_EQ(f.report.RedirectIssues, before.tables.redirect);
  });
  std::filesystem::remove(saved.value);
}

TEST(ReadCrawlFile, CompletesBaseURLsAndBlanksSecretsOnDisk) {
  TestFolder dir;
  // A file written by hand: keys and headers on disk, no base_url, no tables.
  writeFile(dir.file("hand.kscrawl.json"),
            "{\"version\": \"4.9\", \"site_info\": {\"base_url\": \"https://hand.example\"},"
            " \"internal\": [{\"url\": \"https://hand.example/\", \"status\": 200, \"title\": \"T\","
            " \"header_text\": \"Cookie: x=1\\r\\nServer: s\", \"cookies_text\": \"x=1\"},"
            " {\"url\": \"https://hand.example/2\", \"status\": 200, \"title\": \"t\"}],"
            " \"settings\": {\"pageSpeedKey\": \"k1\", \"contentWatchKey\": \"k2\", \"customHeaders\": \"A: b\","
            " \"maxPages\": 3}, \"issues\": [{\"issue_code\": \"stale\", \"affected_urls\": [\"u\"]}]}");
  Result<ReadCrawl> r = readCrawlFileIn(dir.path(), dir.file("hand.kscrawl.json"));
  ASSERT_FALSE(r.err) << r.err.text();
  // Refers into r, which is assigned again further down. Past that point f would show the second
  // file, so checks on the first one belong above it.
  const CrawlFile& f = r.value.file;
  EXPECT_EQ(f.Version, "4.9");
  // The file has no base_url of its own, so the one in site_info fills the gap.
  EXPECT_EQ(f.BaseURL, "https://hand.example");
  // Blanking happens on reading as well as on saving, so keys in a file that some other hand wrote
  // do not enter the program. Harmless settings such as maxPages are kept.
  EXPECT_EQ(f.Settings.PageSpeedKey, "");
  EXPECT_EQ(f.Settings.ContentWatchKey, "");
  EXPECT_EQ(f.Settings.CustomHeaders, "");
  EXPECT_EQ(f.Settings.MaxPages, 3);
  EXPECT_EQ(f.Internal[0].HeaderText, "Server: s");
  EXPECT_EQ(f.Internal[0].CookiesText, "");
  EXPECT_EQ(f.TitleDupes.size(), 2u);  // recomputed: "T" and "t" share a title
  // Where pages are present, stored issues are discarded in favour of ones computed from those
  // pages.
  for (const auto& issue : f.Issues) EXPECT_NE(issue.Code, "stale");  // the library is rebuilt

  // A file without pages keeps its stored links and tables; its site information takes the
  // file's base URL when loaded.
  writeFile(dir.file("links.kscrawl.json"),
            "{\"base_url\": \"https://links.example\", \"links\": [{\"source\": \"a\", \"target\": \"b\"}],"
            " \"redirect_issues\": [{\"url\": \"a\", \"issue\": \"redirect_loop\"}]}");
  r = readCrawlFileIn(dir.path(), dir.file("links.kscrawl.json"));
  ASSERT_FALSE(r.err) << r.err.text();
  // With no pages there is nothing to compute links and tables from, so recomputing would wipe out
  // the stored ones.
  EXPECT_EQ(r.value.file.Links.size(), 1u);
  EXPECT_EQ(r.value.file.RedirectIssues.size(), 1u);
  EXPECT_TRUE(r.value.file.TitleDupes.empty());

  appState().reset();
  Result<std::string> loaded = loadCrawlFileIn(dir.path(), dir.file("links.kscrawl.json"));
  ASSERT_FALSE(loaded.err) << loaded.err.text();
  appState().read([](const AppState::Fields& s) {
    // Here the gap is filled the other way round: base_url completes the site information, both in
    // the state and in the report.
    EXPECT_EQ(s.siteInfo.BaseURL, "https://links.example");
    EXPECT_EQ(s.report.SiteInfo.BaseURL, "https://links.example");
    // No sitemap URLs are stored in this file, whereas the round trip above has two and expects
    // true.
    EXPECT_FALSE(s.report.SitemapOK);
  });

  // Failures leave the state as it was.
  const std::vector<std::string> bad = {dir.file("missing.kscrawl.json"), dir.file("x.json"), "/etc/passwd"};
  // The three paths fail for different reasons: no such file, an unsupported suffix, and a place
  // outside the folder.
  for (const std::string& path : bad) {
    EXPECT_TRUE(loadCrawlFileIn(dir.path(), path).err) << path;
  }
  // This path passes the checks and fails only in parsing, so it shows that the state is not
  // touched before the text has been read in full.
  writeFile(dir.file("broken.kscrawl.json"), "{\"internal\": [");
  EXPECT_TRUE(loadCrawlFileIn(dir.path(), dir.file("broken.kscrawl.json")).err);
  appState().read([](const AppState::Fields& s) { EXPECT_EQ(s.baseURL, "https://links.example"); });
}

TEST(LoadCrawlFile, RefusedWhileACrawlRunsAndStateUntouched) {
  TestFolder dir;
  writeFile(dir.file("a.kscrawl.json"),
            "{\"base_url\": \"https://a.example\", \"internal\": [{\"url\": \"https://a.example/\", \"status\": 200,"
            " \"outlinks\": [\"https://a.example/x\"]}]}");
  AppState& st = appState();
  st.reset();
  inlinkRegistry().Clear();
  // Marks a crawl as running without starting one, which is the condition a load has to respect.
  ASSERT_TRUE(st.claimCrawl());
  inlinkRegistry().Add("https://running/", "https://running/x");
  Result<std::string> r = loadCrawlFileIn(dir.path(), dir.file("a.kscrawl.json"));
  // Released before the first assertion on the result, so a failure here cannot leave the shared
  // state marked as running for the tests that follow.
  st.clearRunning();
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err.is(errCrawlRunning));
  EXPECT_EQ(r.err.text(), "cannot replace the active crawl while it is running");
  // The registry is checked as well as the state: the running crawl's entry must survive and
  // nothing from the refused file may appear.
  EXPECT_EQ(inlinkRegistry().Count("https://running/x"), 1);
  EXPECT_EQ(inlinkRegistry().Count("https://a.example/x"), 0);
  EXPECT_EQ(st.counts().internal, 0);

  // Loads running at the same time each swap the whole crawl; the registry ends up matching
  // exactly one file, never a mix.
  writeFile(dir.file("b.kscrawl.json"),
            "{\"base_url\": \"https://b.example\", \"internal\": [{\"url\": \"https://b.example/\", \"status\": 200,"
            " \"outlinks\": [\"https://b.example/y\", \"https://b.example/y\"]}]}");
  std::vector<std::thread> loaders;
  // Even numbers load b and odd ones a, four times each, so both files compete for the same state
  // and registry.
  for (int i = 0; i < 8; ++i) {
    loaders.emplace_back([&, i] {
      EXPECT_FALSE(loadCrawlFileIn(dir.path(), dir.file(i % 2 ? "a.kscrawl.json" : "b.kscrawl.json")).err);
    });
  }
  for (auto& t : loaders) t.join();
  // Which load finishes last is open, so the state's base URL decides which counts to expect.
  std::string base;
  st.read([&](const AppState::Fields& s) { base = s.baseURL; });
  const int64_t a = inlinkRegistry().Count("https://a.example/x");
  const int64_t b = inlinkRegistry().Count("https://b.example/y");
  if (base == "https://a.example") {
    // Exactly one, although a was loaded four times: a registry that was added to and not replaced
    // would show a higher count.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
  } else {
    EXPECT_EQ(base, "https://b.example");
    EXPECT_EQ(a, 0);
    // b lists the same target twice, so a single load gives 2.
    EXPECT_EQ(b, 2);
  }
}

TEST(ReadHistorySnapshot, ReadsByIdThroughThePathCheck) {
  crawlIntoState();
  // This uses the real history folder and not a temporary one, because ReadHistorySnapshot takes
  // only an ID and no store. The snapshot is therefore deleted at the end.
  historyStore store = defaultHistoryStore();
  HistorySummary s;
  s.Status = "completed";
  // The summary passed in has only a status; the returned one carries the crawl ID needed for
  // reading it back.
  Result<HistorySummary> w = store.writeSnapshot(currentCrawlFile(), s);
  ASSERT_FALSE(w.err) << w.err.text();
  Result<StoredCrawl> r = ReadHistorySnapshot(w.value.CrawlID);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.summary.CrawlID, w.value.CrawlID);
  EXPECT_EQ(r.value.rows.internal.size(), 6u);
  EXPECT_FALSE(r.value.file.Issues.empty());

  Result<StoredCrawl> missing = ReadHistorySnapshot("no-such-crawl");
  ASSERT_TRUE(missing.err);
  // A well-formed but unknown ID and one containing a path are different errors. "../x" is refused
  // as an ID, so it does not count as a snapshot that could not be found.
  EXPECT_TRUE(missing.err.is(errSnapshotNotFound));
  EXPECT_TRUE(ReadHistorySnapshot("../x").err.is(errBadCrawlID));

  const std::string path = store.dir + "/" + w.value.CrawlID + ".kscrawl.json";
  std::filesystem::remove(path);
}
