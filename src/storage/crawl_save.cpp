// The current crawl of the application state as a crawl file, and saving it.

#include "base/timefmt.h"
#include "state/state.h"
#include "state/storage_security.h"
#include "state/types_json.h"
#include "state/version.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/history_store.h"

namespace zv {

// Collects the crawl from the state as rows, ready to be written or turned into a CrawlFile.
// IssuesPending is not set here; finishCrawlHistoryIn adds it afterwards.
CrawlFileRows currentCrawlRows() {
  AppState& st = appState();
  CrawlFileRows f;
  FullSnapshotRows snap = st.fullSnapshotRows();
  IssueTables tables = st.snapIssueTables();
  f.Issues = st.snapIssues();
  st.read([&](const AppState::Fields& s) {
    f.BaseURL = s.baseURL;
    f.Settings = s.settings;
    f.SitemapURLs = s.report.SitemapURLs;
  });
  // The keys and custom headers are blanked in this copy alone; the state's settings keep them for
  // the running application.
  f.Settings.ContentWatchKey.clear();
  f.Settings.PageSpeedKey.clear();
  f.Settings.CustomHeaders.clear();
  f.CreatedAt = rfc3339Local(Clock::now());
  f.SiteInfo = std::move(snap.siteInfo);
  f.Internal = std::move(snap.internal);
  f.External = std::move(snap.external);
  f.TitleDupes = std::move(snap.titleDupes);
  f.DescDupes = std::move(snap.descDupes);
  f.RedirectIssues = std::move(tables.redirect);
  f.CanonicalIssues = std::move(tables.canonical);
  f.HreflangIssues = std::move(tables.hreflang);
  f.SitemapIssues = std::move(tables.sitemap);
  f.Links = st.read([](const AppState::Fields& s) { return s.links.view(); });
  f.Logs = st.recentLogs();
  f.Version = kAppVersion;
  return f;
}

namespace {

// Redaction changes the pages, so it works on copies made by toPages and the given rows stay as
// they were.
std::vector<PageResult> storedCopies(const PageRows& rows) {
  std::vector<PageResult> out = toPages(rows);
  redactPagesForStorage(out);
  return out;
}

}  // namespace

// Turns shared rows into a self-contained crawl file, with each of the four page tables copied and
// redacted, and the link view expanded into records. Issues come from rows.Issues; a pending issue
// library is not waited for.
CrawlFile crawlFileOf(const CrawlFileRows& rows) {
  CrawlFile f;
  f.Version = rows.Version;
  f.CreatedAt = rows.CreatedAt;
  f.BaseURL = rows.BaseURL;
  f.SiteInfo = rows.SiteInfo;
  f.Internal = storedCopies(rows.Internal);
  f.External = storedCopies(rows.External);
  f.TitleDupes = storedCopies(rows.TitleDupes);
  f.DescDupes = storedCopies(rows.DescDupes);
  f.Links = rows.Links.toVector();
  f.RedirectIssues = rows.RedirectIssues;
  f.CanonicalIssues = rows.CanonicalIssues;
  f.HreflangIssues = rows.HreflangIssues;
  f.SitemapIssues = rows.SitemapIssues;
  f.Issues = rows.Issues;
  f.Logs = rows.Logs;
  f.Settings = rows.Settings;
  f.SitemapURLs = rows.SitemapURLs;
  return f;
}

CrawlFile currentCrawlFile() { return crawlFileOf(currentCrawlRows()); }

Result<std::string> saveCrawlFile() {
  CrawlFileRows f = currentCrawlRows();
  // Links alone are enough to save. Logs or settings without pages, outside links or links are not
  // a crawl.
  if (f.Internal.empty() && f.External.empty() && f.Links.empty()) return Error::New("no crawl data");
  const std::string path = auditBaseName(f.BaseURL.empty() ? "crawl" : f.BaseURL) + kCrawlFileSuffix;
  // Published by one rename once whole and flushed: a stop in the middle leaves no cut file
  // under the name, only a hidden temporary one that the next start removes.
  Error e = writeFileAtomicallyWith(
      path,
      [&](FileSink& file) {
        // The JSON goes to the file piece by piece as it is produced, so its whole text need not
        // be assembled in one string first. The flush comes last, so that what the writer still
        // holds reaches the sink before this callback returns.
        json::Writer w([&](std::string_view piece) { file.write(piece); }, /*indent=*/true);
        w.beginObject();
        json::writeMembers(w, f);
        w.endObject();
        w.flush();
      },
      0644);
  // The path goes back with the error too, so the caller can tell which file was being written.
  if (e) return Result<std::string>(path, e);
  return path;
}

}  // namespace zv
