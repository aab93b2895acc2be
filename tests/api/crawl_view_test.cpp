// The crawl data view in process: a stored view is the snapshot enriched, its error rows, its
// duplicate tables and its issue library, each worked out once; the view's site address and
// report record.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dupes.h"
#include "analysis/enrich.h"
#include "analysis/issue_normalization.h"
#include "analysis/issues_library.h"
#include "api/crawl_view.h"
#include "api/stored_view_cache.h"
#include "base/background_release.h"
#include "state/page_rows.h"
#include "state/record_fields.h"
#include "state/state.h"
#include "state/storage_security.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/history_store.h"

using namespace zv;

namespace {

// Builds five pages that give the derived parts of a view something to find: pages 1 and 2 share
// the title "Dup", all five share one description, page 1 names page 2 as its canonical, page 3
// answers 404 and page 4 redirects to page 0. The sitemap lists page 0 and an address /9 that no
// row has.
CrawlFile smallCrawl() {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://view.test";
  f.SiteInfo.BaseURL = "https://view.test";
  const char* titles[] = {"Home", "Dup", "Dup", "Broken", "Redirected"};
  const int64_t statuses[] = {200, 200, 200, 404, 301};
  for (int i = 0; i < 5; ++i) {
    PageResult p;
    p.URL = "https://view.test/" + std::to_string(i);
    p.Status = statuses[i];
    p.Title = titles[i];
    p.Desc = "Same description";
    p.ContentType = "text/html";
    p.Canonical = i == 1 ? "https://view.test/2" : p.URL;
    if (i == 4) p.RedirectTo = "https://view.test/0";
    f.Internal.push_back(p);
  }
  // The four links run from page 0 to pages 1 to 4, so by these records page 0 itself has no
  // incoming link.
  for (int i = 0; i < 4; ++i) {
    LinkRecord l;
    l.Source = "https://view.test/0";
    l.Target = "https://view.test/" + std::to_string(i + 1);
    l.IsInternal = true;
    l.Type = "html";
    f.Links.push_back(l);
  }
  f.SitemapURLs = {"https://view.test/0", "https://view.test/9"};
  return f;
}

// The view keeps its lists as PageRows while the expected values are plain vectors; this
// conversion lets EXPECT_EQ compare them row by row.
std::vector<PageResult> pagesOf(const PageRows& rows) { return toPages(rows); }

}  // namespace

TEST(CrawlViewTest, StoredViewIsTheSnapshotAnalysedOnce) {
  // The later lookup is given only a crawl ID, so the snapshot has to be written to the default
  // store.
  historyStore store = defaultHistoryStore();
  HistorySummary s;
  s.Status = "completed";
  s.StartedAt = "2026-03-14T06:00:00Z";
  Result<HistorySummary> written = store.writeSnapshot(smallCrawl(), s);
  ASSERT_FALSE(written.err) << written.err.text();
  const std::string path = store.dir + "/" + written.value.CrawlID + ".kscrawl.json";

  // The reference: the file as stored, through the steps of a stored view.
  Result<std::string> text = readWholeFile(path);
  // The reference starts from the bytes on disk, not from smallCrawl(), so whatever writing and
  // decoding do to the data is present on both sides of the comparison.
  ASSERT_FALSE(text.err);
  Result<CrawlFile> decoded = decodeCrawlFile(text.value);
  ASSERT_FALSE(decoded.err);
  CrawlFile f = decoded.value;
  // Redaction comes before enrichment. In the other order the issue lists and duplicate tables
  // would be worked out from unredacted rows and could differ from the view's.
  redactPagesForStorage(f.Internal);
  redactPagesForStorage(f.External);
  EnrichedCrawl e = enrichCrawlData(f.Internal, f.External, f.Links, f.SitemapURLs);
  std::vector<PageResult> errors;
  for (const PageResult& p : e.Internal) {
    // Statuses from 400 up count as errors: the 404 of page 3 is taken and the 301 of page 4 is
    // not. The rows come from the enriched list, so fields filled by enrichment match too.
    if (p.Status > 399) errors.push_back(p);
  }
  // The callback picks the field that rows are grouped by. Here titles repeat on pages 1 and 2
  // only, while descriptions repeat on all five.
  const auto titleDupes = buildDupeTable(e.Internal, [](const PageResult& p) { return p.Title; });
  const auto descDupes = buildDupeTable(e.Internal, [](const PageResult& p) { return p.Desc; });
  // The library takes the issue lists that enrichment produced, so it can only be built after it.
  // The view is expected to hold the normalized groups.
  const auto issues = normalizeIssueGroups(buildIssuesLibrary(f.SiteInfo, e.Internal, e.RedirectIssues,
                                                              e.CanonicalIssues, e.HreflangIssues, e.SitemapIssues));

  Result<StoredView> v = historyCrawlDataView(written.value.CrawlID);
  ASSERT_FALSE(v.err) << v.err.text();
  // This reference stays valid because v owns a pointer to the view until the test ends.
  const CrawlDataView& view = *v.value.view;
  EXPECT_TRUE(view.Historical);
  EXPECT_EQ(view.CrawlID, written.value.CrawlID);
  EXPECT_EQ(pagesOf(view.Internal), e.Internal);
  EXPECT_EQ(pagesOf(view.Errors), errors);
  EXPECT_EQ(pagesOf(view.TitleDupes), titleDupes);
  EXPECT_EQ(pagesOf(view.DescDupes), descDupes);
  EXPECT_EQ(view.Links.toVector(), e.Links);
  EXPECT_EQ(view.RedirectIssues, e.RedirectIssues);
  EXPECT_EQ(view.CanonicalIssues, e.CanonicalIssues);
  EXPECT_EQ(view.SitemapIssues, e.SitemapIssues);
  EXPECT_EQ(view.Issues, issues);
  EXPECT_EQ(view.SitemapURLs, f.SitemapURLs);
  // A view of a single stored crawl carries a default, empty comparison.
  EXPECT_EQ(view.Compare, CompareReport{});
  EXPECT_EQ(v.value.summary.CrawlID, written.value.CrawlID);

  // The next request shares the view while the file stays as it is.
  Result<StoredView> again = historyCrawlDataView(written.value.CrawlID);
  ASSERT_FALSE(again.err);
  // Comparing addresses, not contents, proves that the second request got the same object and not
  // an equal one built again.
  EXPECT_EQ(again.value.view.get(), v.value.view.get());
  EXPECT_TRUE(storedViewCache().holds(written.value.CrawlID));
  // The cache held this crawl a moment ago, yet once the file is gone the request must fail with
  // the not-found error and not answer from the kept view.
  std::filesystem::remove(path);
  Result<StoredView> gone = historyCrawlDataView(written.value.CrawlID);
  ASSERT_TRUE(gone.err);
  EXPECT_TRUE(gone.err.is(errSnapshotNotFound));
}

// The site address comes from the base address if there is one, else from the first internal row,
// else it is empty. The report's two flags follow the view's fields at the moment of the call.
TEST(CrawlViewTest, SiteAddressAndReportRecord) {
  CrawlDataView v;
  EXPECT_EQ(v.siteURL(), "");
  PageResult p;
  p.URL = " https://first.test/ ";
  v.Internal = PageRows(std::vector<PageResult>{p});
  // The row's address comes back with its spaces, while the base address below is trimmed.
  EXPECT_EQ(v.siteURL(), " https://first.test/ ");
  v.SiteInfo.BaseURL = "  https://base.test  ";
  EXPECT_EQ(v.siteURL(), "https://base.test");

  StoredAuditReport r = v.auditReport();
  EXPECT_FALSE(r.SitemapOK);
  EXPECT_FALSE(r.RobotsOK);
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(&r.Rows[0], &v.Internal.page(0));  // shared, not copied
  v.SitemapURLs = {"https://base.test/a"};
  v.SiteInfo.RobotsExists = true;
  // The report has to be asked for again after the fields change; the earlier r keeps the values
  // it was made with.
  r = v.auditReport();
  EXPECT_TRUE(r.SitemapOK);
  EXPECT_TRUE(r.RobotsOK);
  // One robots issue is enough to turn RobotsOK off, even though RobotsExists is still true.
  v.SiteInfo.RobotsIssues = {"Disallow: /"};
  EXPECT_FALSE(v.auditReport().RobotsOK);
}

// A light row keeps short fields such as the title, cuts the snippet from 300 to 240 characters
// and the crawl path from 12 entries to 8, and drops outlinks and the screenshot.
TEST(CrawlViewTest, LightRowsOfAList) {
  std::vector<PageResult> rows(3);
  rows[0].TextSnippet = std::string(300, 'x');
  // The snippet is packed before the copy is made, so the cut has to work on packed text as well.
  rows[0].TextSnippet.pack();
  rows[0].CrawlPath = std::vector<std::string>(12, "https://p.test/");
  rows[0].Outlinks = {"https://o.test/"};
  rows[0].Screenshot = "data:image/png;base64,AAAA";
  rows[0].Title = "kept";
  const std::vector<PageResult> light = lightPageRows(rows, 2);
  ASSERT_EQ(light.size(), 2u);
  EXPECT_EQ(light[0].TextSnippet, std::string(240, 'x'));
  EXPECT_EQ(light[0].CrawlPath.size(), 8u);
  EXPECT_TRUE(light[0].Outlinks.empty());
  EXPECT_TRUE(light[0].Screenshot.empty());
  EXPECT_EQ(light[0].Title, "kept");
  // A limit of zero or below means no limit, and a limit equal to the row count keeps every row.
  EXPECT_EQ(lightPageRows(rows, 0).size(), 3u);
  EXPECT_EQ(lightPageRows(rows, 3).size(), 3u);
  EXPECT_EQ(lightPageRows(rows, -1).size(), 3u);
  // The light writer gives the same text as writing the light copy.
  EXPECT_EQ(json::toJSON(light[0]), [&] {
    json::Writer w;
    json::writeLight(w, rows[0], rows[0].Inlinks);
    return w.take();
  }());
}

// After a crawl every request of the page asks for the same view of the current crawl: it is
// built once and handed out again until the fields or the inlink registry change; a change
// gives a view built afresh that shows it, and the dropped view is freed.
TEST(CrawlViewTest, CurrentViewIsKeptUntilTheCrawlChanges) {
  AppState& st = appState();
  InlinkRegistry& registry = st.inlinks();
  // The state is shared by the whole process, so rows left by an earlier test would spoil the row
  // counts below. The reset at the end does the same for later tests.
  st.reset();
  PageResult home;
  home.URL = "https://kept.test/";
  home.Status = 200;
  home.Title = "Home";
  st.addInternal(home);

  // One step of the scenario: apply changes the crawl, then shows tells whether a view built
  // afterwards reflects the change.
  struct Change {
    const char* what;
    bool ofTheFields;  // else of the registry alone, which the state does not watch
    std::function<void()> apply;
    std::function<bool(const CrawlDataView&)> shows;
  };
  // The steps build on each other and their order matters: the inlink step still expects the two
  // rows left by the first step, and the reset comes last because it empties everything. The log
  // line has nothing to show in the view, so it only checks that the view is dropped and rebuilt.
  const std::vector<Change> changes = {
      {"a page row added", true,
       [&] {
         PageResult p = home;
         p.URL = "https://kept.test/2";
         st.addInternal(p);
       },
       [](const CrawlDataView& v) { return v.Internal.size() == 2; }},
      {"an inlink recorded", false, [&] { registry.Add("https://kept.test/2", "https://kept.test/"); },
       [](const CrawlDataView& v) { return v.Internal.size() == 2 && v.Internal.inlinks(0) == 1; }},
      {"the issue library replaced", true,
       [&] {
         IssueRecord r;
         r.Code = "missing_title";
         r.Severity = "warning";
         r.Title = "Probe";
         r.URLs = {"https://kept.test/"};
         r.Count = 1;
         st.replaceIssues({r});
         // An ASSERT returns from the function it stands in, which is this lambda; the loop over
         // the changes would still go on.
         ASSERT_FALSE(st.snapIssues().empty());
       },
       [&](const CrawlDataView& v) { return !v.Issues.empty() && v.Issues == st.snapIssues(); }},
      {"a field written directly", true,
       [&] { st.write([](AppState::Fields& f) { f.siteInfo.BaseURL = "https://kept.test"; }); },
       [](const CrawlDataView& v) { return v.SiteInfo.BaseURL == "https://kept.test"; }},
      {"a log line", true, [&] { st.addLog("probe"); }, [](const CrawlDataView&) { return true; }},
      {"the crawl reset", true, [&] { st.reset(); },
       [](const CrawlDataView& v) { return v.Internal.size() == 0 && v.Issues.empty(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ViewPtr before = currentCrawlDataView();
    EXPECT_EQ(currentCrawlDataView().get(), before.get()) << "an unchanged crawl is not built again";
    // The weak pointer watches the view without keeping it alive. The test's own pointer must be
    // let go next, or the view could not expire whatever the state did.
    std::weak_ptr<const CrawlDataView> dropped = before;
    before.reset();
    c.apply();
    // Dropped views are freed in the background, so expiry can be checked only after waiting for
    // those releases.
    waitForBackgroundReleases();
    // A change to the fields drops the kept view at once. A change to the registry alone goes
    // unnoticed until the next request compares, so for it the expiry is checked only further
    // down.
    if (c.ofTheFields) {
      EXPECT_TRUE(dropped.expired()) << "the kept view outlived the change";
    }
    // The new address is not compared with the old one, since freed memory may be handed out
    // again. The content and the expired weak pointer prove the rebuild instead.
    ViewPtr after = currentCrawlDataView();
    EXPECT_NE(after.get(), nullptr);
    EXPECT_TRUE(c.shows(*after));
    waitForBackgroundReleases();
    EXPECT_TRUE(dropped.expired());
    // The rebuilt view is kept in its turn: a second request without a change gives the same
    // object.
    EXPECT_EQ(currentCrawlDataView().get(), after.get());
  }
  st.reset();
}
