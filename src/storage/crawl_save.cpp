// The current crawl of the application state as a crawl file, and saving it.

#include "storage/crawl_file.h"

#include "state/state.h"
#include "state/storage_security.h"
#include "state/timefmt.h"
#include "state/version.h"
#include "storage/file_io.h"
#include "storage/history_store.h"

namespace zv {

CrawlFile currentCrawlFile() {
  AppState& st = appState();
  CrawlFile f;
  FullSnapshot snap = st.fullSnapshot();
  IssueTables tables = st.snapIssueTables();
  f.Issues = st.snapIssues();
  st.read([&](const AppState::Fields& s) {
    f.BaseURL = s.baseURL;
    f.Settings = s.settings;
    f.SitemapURLs = s.report.SitemapURLs;
  });
  f.Settings.ContentWatchKey.clear();
  f.Settings.PageSpeedKey.clear();
  f.Settings.CustomHeaders.clear();
  f.CreatedAt = rfc3339Local(Clock::now());
  f.SiteInfo = std::move(snap.siteInfo);
  f.Internal = pageResultsForStorage(snap.internal);
  f.External = pageResultsForStorage(snap.external);
  f.TitleDupes = pageResultsForStorage(snap.titleDupes);
  f.DescDupes = pageResultsForStorage(snap.descDupes);
  f.RedirectIssues = std::move(tables.redirect);
  f.CanonicalIssues = std::move(tables.canonical);
  f.HreflangIssues = std::move(tables.hreflang);
  f.SitemapIssues = std::move(tables.sitemap);
  f.Links = st.snapLinks();
  f.Logs = st.recentLogs();
  f.Version = kAppVersion;
  return f;
}

Result<std::string> saveCrawlFile() {
  CrawlFile f = currentCrawlFile();
  if (f.Internal.empty() && f.External.empty() && f.Links.empty()) return Error::New("no crawl data");
  const std::string path = auditBaseName(f.BaseURL.empty() ? "crawl" : f.BaseURL) + kCrawlFileSuffix;
  std::string text = encodeCrawlFile(f);
  if (Error e = writeWholeFile(path, text, 0644)) return Result<std::string>(path, e);
  return path;
}

}  // namespace zv
