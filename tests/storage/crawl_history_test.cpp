/*
 * Follows a crawl out of the application state into its two stored forms: the file written by
 * saveCrawlFile and the history snapshot written between beginCrawlHistoryIn and
 * finishCrawlHistoryIn. fillState supplies the same small crawl for a given base URL, and the
 * tests check what is redacted, counted and named on the way out. The state, the inlink registry
 * and the current history ID are shared by the whole process, so the order of steps matters and
 * the tests refill or reset the state before relying on it. Snapshots go to temporary folders,
 * while files from saveCrawlFile are removed by hand.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "state/state.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/crawl_history.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

// Puts a small crawl with secrets and cookie headers into the application state.
void fillState(const std::string& baseURL) {
  AppState& st = appState();
  st.reset();
  st.write([&](AppState::Fields& f) {
    f.baseURL = baseURL;
    f.settings.URL = baseURL;
    f.settings.ContentWatchKey = "cw-secret";
    f.settings.PageSpeedKey = "ps-secret";
    f.settings.CustomHeaders = "X-Token: abc";
    f.settings.MaxPages = 5;
    f.report.SiteURL = "";
    // The empty list is what makes sitemap_urls come out as null in the encoded text.
    f.report.SitemapURLs.clear();
    f.siteInfo = SiteInfo{};
    f.siteInfo.BaseURL = baseURL;
  });
  PageResult home;
  home.URL = baseURL + "/";
  home.Status = 200;
  home.Title = "Home";
  // Mixes two lines that must be removed on storage, Set-Cookie and Authorization, with two that
  // must stay. The line ends are CRLF here and plain line feeds once stored.
  home.HeaderText = "Content-Type: text/html\r\nSet-Cookie: sid=1\r\nAuthorization: Basic x\r\nX-Powered-By: y";
  home.CookiesText = "sid=1";
  home.Outlinks = {baseURL + "/missing"};
  // A deliberately wrong count. The registry has no entry pointing at the home page, so the stored
  // row must show 0 and not 99.
  home.Inlinks = 99;
  PageResult missing;
  missing.URL = baseURL + "/missing";
  missing.Status = 404;
  st.addInternal(home);
  st.addInternal(missing);
  // The same page goes into both lists, which gives two pages and one error in the summaries.
  st.addError(missing);
  PageResult ext;
  ext.URL = "https://other.example/";
  ext.IsExternal = true;
  ext.Status = 200;
  st.addExternal(ext);
  LinkRecord l;
  l.Source = home.URL;
  l.Target = missing.URL;
  l.IsInternal = true;
  l.Type = "html";
  st.addLinks({l});
  // Added twice on purpose: repeated links from one page count separately, so the missing page
  // ends up with 2.
  inlinkRegistry().Add(home.URL, missing.URL);
  inlinkRegistry().Add(home.URL, missing.URL);
  st.addLog("Старт аудита");
}

// With null in the last two members the store still produces crawl IDs. BeginFinishAndCurrentID
// passes a function as the last one to make the drawing of random bytes fail.
historyStore storeIn(const std::string& dir) { return historyStore{dir, nullptr, nullptr}; }

}  // namespace

TEST(CurrentCrawlFile, SecretsBlankRowsRedactedInlinksFromRegistry) {
  fillState("https://shop.example");
  CrawlFile f = currentCrawlFile();
  EXPECT_EQ(f.Version, "5.1.2");
  // Accepts either Z or a numeric offset, so the check does not depend on the time zone of the
  // machine.
  EXPECT_TRUE(RE2::FullMatch(f.CreatedAt, "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)")) << f.CreatedAt;
  EXPECT_EQ(f.BaseURL, "https://shop.example");
  EXPECT_EQ(f.Settings.ContentWatchKey, "");
  EXPECT_EQ(f.Settings.PageSpeedKey, "");
  EXPECT_EQ(f.Settings.CustomHeaders, "");
  EXPECT_EQ(f.Settings.MaxPages, 5);
  ASSERT_EQ(f.Internal.size(), 2u);
  EXPECT_EQ(f.Internal[0].HeaderText, "Content-Type: text/html\nX-Powered-By: y");
  EXPECT_EQ(f.Internal[0].CookiesText, "");
  EXPECT_EQ(f.Internal[0].Inlinks, 0);
  EXPECT_EQ(f.Internal[1].Inlinks, 2);
  ASSERT_EQ(f.External.size(), 1u);
  ASSERT_EQ(f.Links.size(), 1u);
  ASSERT_EQ(f.Logs.size(), 1u);
  EXPECT_TRUE(f.SitemapURLs.empty());

  const std::string text = encodeCrawlFile(f);
  // Searches the whole text, so a key value that leaked through some field not checked above is
  // found as well. Both sample keys contain "secret".
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("X-Token"), std::string::npos);
  EXPECT_EQ(text.find("sid=1"), std::string::npos);
  EXPECT_NE(text.find("\"sitemap_urls\": null"), std::string::npos);
}

// The saved file and the snapshot are written from the state's shared rows, redacted and
// counted as they are written: byte for byte the text of the copied, redacted crawl file.
TEST(CurrentCrawlRows, WrittenExactlyAsTheCopiedCrawlFile) {
  fillState("https://rows.example");
  PageResult dupe;
  dupe.URL = "https://rows.example/dupe";
  dupe.Status = 200;
  dupe.HeaderText = "Cookie: a=b\nX-Kept: 1";
  dupe.CookiesText = "a=b";
  appState().write([&](AppState::Fields& f) {
    // The state holds its rows through pointers to const, so redaction cannot change them in place
    // and has to happen while copying or writing.
    f.titleDupes.push_back(std::make_shared<const PageResult>(dupe));
    f.report.SitemapURLs = {"https://rows.example/sitemap.xml"};
  });
  // One rows value feeds both ways of encoding, so they share a creation time and can be compared
  // byte for byte.
  const CrawlFileRows rows = currentCrawlRows();
  const CrawlFile copied = crawlFileOf(rows);
  EXPECT_EQ(copied.TitleDupes.at(0).HeaderText, "X-Kept: 1");
  EXPECT_EQ(copied.Internal.at(1).Inlinks, 2);
  const std::string expected = encodeCrawlFile(copied);
  EXPECT_EQ(encodeCrawlFile(rows), expected);

  // Streamed in small pieces.
  std::string streamed;
  // Pieces of seven bytes are shorter than most keys and values, so text is split in the middle of
  // them. The sink only appends, and anything lost or doubled at a boundary breaks the comparison.
  json::Writer w([&](std::string_view piece) { streamed += piece; }, /*indent=*/true, /*chunkBytes=*/7);
  // writeMembers adds only the members, so the caller has to open and close the object around it.
  w.beginObject();
  json::writeMembers(w, rows);
  w.endObject();
  // A remainder too short to fill a chunk can still be waiting in the writer, so the text is
  // complete only after the flush.
  w.flush();
  EXPECT_EQ(streamed, expected);

  // The saved file, its creation time aside.
  Result<std::string> saved = saveCrawlFile();
  ASSERT_FALSE(saved.err) << saved.err.text();
  Result<CrawlFile> back = decodeCrawlFile(readFile(saved.value));
  ASSERT_FALSE(back.err);
  CrawlFile sameTime = copied;
  // saveCrawlFile reads the state and the clock again, so its creation time may differ by a second
  // or more. Taking over the saved value leaves the other members to be compared exactly.
  sameTime.CreatedAt = back.value.CreatedAt;
  EXPECT_EQ(readFile(saved.value), encodeCrawlFile(sameTime));
  std::filesystem::remove(saved.value);

  // The history snapshot.
  TestFolder dir;
  HistorySummary s;
  s.Status = "completed";
  Result<HistorySummary> written = storeIn(dir.path()).writeSnapshot(rows, s);
  ASSERT_FALSE(written.err) << written.err.text();
  // Uses the summary that writeSnapshot returned, since the one passed in holds only a status and
  // lacks the crawl ID that also names the file.
  Result<std::string> encoded = encodeHistorySnapshot(copied, written.value);
  ASSERT_FALSE(encoded.err);
  EXPECT_EQ(readFile(dir.file(written.value.CrawlID + ".kscrawl.json")), encoded.value);
}

TEST(SaveCrawlFile, NamedByHostAndTime) {
  appState().reset();
  // A state without a crawl is refused with an error, so no empty file appears.
  EXPECT_EQ(saveCrawlFile().err.text(), "no crawl data");

  // The port must be missing from the file name but survive in the stored base URL.
  fillState("https://save-test.example:8443");
  Result<std::string> saved = saveCrawlFile();
  ASSERT_FALSE(saved.err) << saved.err.text();
  const std::string name = saved.value.substr(saved.value.find_last_of('/') + 1);
  EXPECT_TRUE(RE2::FullMatch(name, "save-test\\.example_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_\\d+\\.kscrawl\\.json"))
      << name;
  const std::string text = readFile(saved.value);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(zv::testing_support::permissionBits(saved.value), 0644u);
  Result<CrawlFile> back = decodeCrawlFile(text);
  ASSERT_FALSE(back.err);
  EXPECT_EQ(back.value.BaseURL, "https://save-test.example:8443");
  EXPECT_EQ(back.value.Internal.size(), 2u);
  std::filesystem::remove(saved.value);
}

// The issue library handed over while it is still being built: the snapshot waits for it when
// it reaches the library and stores exactly what a finished library in the state gives; a
// library that fails leaves no file, not even a temporary one, and says why.
TEST(CrawlHistory, IssueLibraryBuiltWhileTheSnapshotIsWritten) {
  IssueRecord issue;
  issue.Code = "missing_title";
  issue.URLs = {"https://lib.example/"};
  issue.Count = 1;

  TestFolder stateDir;
  historyStore store = storeIn(stateDir.path());
  fillState("https://lib.example");
  // The reference run: the library is already in the state when the snapshot is written, and no
  // future is passed.
  appState().replaceIssues({issue});
  const HistorySummary begun = beginCrawlHistoryIn(store, "https://lib.example");
  Result<HistorySummary> fromState = finishCrawlHistoryIn(store, false);
  ASSERT_FALSE(fromState.err) << fromState.err.text();
  const std::string expected = readFile(stateDir.file(begun.CrawlID + ".kscrawl.json"));
  ASSERT_NE(expected.find("\"missing_title\""), std::string::npos);

  TestFolder pendingDir;
  historyStore pendingStore = storeIn(pendingDir.path());
  fillState("https://lib.example");
  std::promise<std::vector<IssueRecord>> library;
  beginCrawlHistoryIn(pendingStore, "https://lib.example");
  std::thread builder([&] {
    // The delay makes it likely that finishing reaches the library before it is ready. The
    // expected text is the same either way, so slow timing cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    appState().replaceIssues({issue});
    // The value handed over is read back from the state, so the snapshot and the state hold the
    // same library.
    library.set_value(appState().read([](const AppState::Fields& f) { return f.issues; }));
  });
  Result<HistorySummary> pending = finishCrawlHistoryIn(pendingStore, false, library.get_future().share());
  // Joined before the first ASSERT, because leaving the test with a joinable std::thread ends the
  // whole program. The thread also refers to locals of this test.
  builder.join();
  ASSERT_FALSE(pending.err) << pending.err.text();
  std::string written = readFile(pendingDir.file(pending.value.CrawlID + ".kscrawl.json"));
  // The two differ only in their crawl IDs and times.
  const RE2 varying("\"(crawl_id|created_at|started_at|finished_at)\": \"[^\"]*\"");
  // Replaces each matching member by its bare key: "crawl_id": "x" becomes crawl_id. A missing or
  // moved key is still noticed, only the value is ignored.
  std::string a = expected, b = written;
  RE2::GlobalReplace(&a, varying, "\\1");
  RE2::GlobalReplace(&b, varying, "\\1");
  EXPECT_EQ(b, a);

  TestFolder failedDir;
  historyStore failedStore = storeIn(failedDir.path());
  fillState("https://lib.example");
  beginCrawlHistoryIn(failedStore, "https://lib.example");
  std::promise<std::vector<IssueRecord>> broken;
  // The stored exception is thrown again by whoever asks the future for its value. Finishing must
  // turn it into an error with its own prefix and not let it escape.
  broken.set_exception(std::make_exception_ptr(std::runtime_error("library failed")));
  Result<HistorySummary> failed = finishCrawlHistoryIn(failedStore, false, broken.get_future().share());
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err.text(), "encode history snapshot: library failed");
  // The summary is filled in even beside an error, so callers can still show the counts.
  EXPECT_EQ(failed.value.Pages, 2);
  EXPECT_TRUE(std::filesystem::is_empty(failedDir.path()));
}

TEST(CrawlHistory, BeginFinishAndCurrentID) {
  TestFolder dir;
  historyStore store = storeIn(dir.path());

  // A crawl that runs names its ID before any snapshot exists.
  fillState("https://first.example");
  HistorySummary begun = beginCrawlHistoryIn(store, "  https://first.example  ");
  EXPECT_EQ(begun.BaseURL, "https://first.example");
  EXPECT_EQ(begun.Status, "running");
  EXPECT_EQ(begun.Version, "5.1.2");
  // The dots of the host become hyphens. After it come a UTC time with nine digits of nanoseconds
  // and 16 hex digits, which is eight random bytes.
  EXPECT_TRUE(RE2::FullMatch(begun.CrawlID, "first-example-\\d{8}T\\d{6}\\.\\d{9}Z-[0-9a-f]{16}")) << begun.CrawlID;
  EXPECT_EQ(currentCrawlHistoryID(), begun.CrawlID);
  // Beginning only reserves the ID; the file appears when the crawl is finished.
  EXPECT_FALSE(std::filesystem::exists(dir.file(begun.CrawlID + ".kscrawl.json")));

  // A stopped crawl's snapshot says "cancelled" and carries the counts.
  Result<HistorySummary> done = finishCrawlHistoryIn(store, /*stopped=*/true);
  ASSERT_FALSE(done.err) << done.err.text();
  EXPECT_EQ(done.value.CrawlID, begun.CrawlID);
  EXPECT_EQ(done.value.Status, "cancelled");
  EXPECT_EQ(done.value.Pages, 2);
  EXPECT_EQ(done.value.Errors, 1);
  EXPECT_EQ(done.value.External, 1);
  EXPECT_EQ(currentCrawlHistoryID(), begun.CrawlID);
  const std::string snapshot = readFile(dir.file(begun.CrawlID + ".kscrawl.json"));
  EXPECT_NE(snapshot.find("\"status\": \"cancelled\""), std::string::npos);
  EXPECT_EQ(snapshot.find("cw-secret"), std::string::npos);
  EXPECT_EQ(snapshot.find("sid=1"), std::string::npos);

  // A crawl that stores nothing writes nothing; the previous snapshot's ID stands again.
  appState().reset();
  HistorySummary empty = beginCrawlHistoryIn(store, "https://empty.example");
  EXPECT_EQ(currentCrawlHistoryID(), empty.CrawlID);
  Result<HistorySummary> nothing = finishCrawlHistoryIn(store, false);
  ASSERT_FALSE(nothing.err);
  EXPECT_EQ(nothing.value.Status, "completed");
  EXPECT_EQ(nothing.value.Pages, 0);
  EXPECT_EQ(currentCrawlHistoryID(), begun.CrawlID);
  EXPECT_FALSE(std::filesystem::exists(dir.file(empty.CrawlID + ".kscrawl.json")));

  // The start's ID already taken by a file: stored under a fresh ID, which becomes current.
  fillState("https://second.example");
  HistorySummary second = beginCrawlHistoryIn(store, "https://second.example");
  // Stands in for a snapshot that took the ID in the meantime. Its content is checked afterwards,
  // because finishing must not overwrite it.
  writeFile(dir.file(second.CrawlID + ".kscrawl.json"), "{}");
  Result<HistorySummary> moved = finishCrawlHistoryIn(store, false);
  ASSERT_FALSE(moved.err) << moved.err.text();
  EXPECT_NE(moved.value.CrawlID, second.CrawlID);
  EXPECT_EQ(moved.value.Status, "completed");
  EXPECT_EQ(currentCrawlHistoryID(), moved.value.CrawlID);
  EXPECT_EQ(readFile(dir.file(second.CrawlID + ".kscrawl.json")), "{}");

  // Drawing the ID fails at the start: the snapshot still gets one at the end.
  historyStore failing{dir.path(), nullptr, [](unsigned char*, size_t) { return Error::New("no entropy"); }};
  // With no ID drawn, the previous snapshot stays the current one. The crawl is finished below
  // with another store whose random source works, and the ID is drawn then.
  HistorySummary noID = beginCrawlHistoryIn(failing, "https://third.example");
  EXPECT_EQ(noID.CrawlID, "");
  EXPECT_EQ(currentCrawlHistoryID(), moved.value.CrawlID);
  fillState("https://third.example");
  Result<HistorySummary> third = finishCrawlHistoryIn(store, false);
  ASSERT_FALSE(third.err) << third.err.text();
  EXPECT_TRUE(RE2::FullMatch(third.value.CrawlID, "third-example-.*")) << third.value.CrawlID;

  // A write failure returns the counted summary and leaves the last ID as it was.
  beginCrawlHistoryIn(store, "https://fourth.example");
  // A directory name made of blanks counts as empty, which gives a write failure without touching
  // the disk.
  Result<HistorySummary> failed = finishCrawlHistoryIn(historyStore{"   "}, false);
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err.text(), "history directory is empty");
  EXPECT_EQ(failed.value.Pages, 2);
  EXPECT_EQ(currentCrawlHistoryID(), third.value.CrawlID);

  // Everything written lists cleanly.
  Result<HistoryListing> list = store.listSummaries();
  ASSERT_FALSE(list.err);
  // The first, second and third crawls were stored. The empty one wrote nothing and the fourth
  // failed.
  EXPECT_EQ(list.value.summaries.size(), 3u);
  ASSERT_EQ(list.value.problems.size(), 1u);  // the "{}" placeholder file
  EXPECT_EQ(list.value.problems[0].Message, "file does not contain a crawl snapshot");
}
