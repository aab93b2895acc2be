// Reading crawl files and history snapshots back with their derived tables recomputed, and
// loading a crawl into the application state.

#include "storage/crawl_file.h"

#include <deque>
#include <functional>
#include <memory>

#include "analysis/dupes.h"
#include "analysis/enrich.h"
#include "analysis/issue_normalization.h"
#include "analysis/issues_library.h"
#include "base/background_release.h"
#include "base/parallel.h"
#include "base/strfmt.h"
#include "state/paths.h"
#include "state/state.h"
#include "state/storage_security.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "storage/mapped_file.h"

namespace zv {

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Work that runs beside the last step of reading, over the enriched crawl, which it only reads:
// its pages, site information and links (loading fills the state's inlink entries this way).
using AlongsideFn = std::function<void(const CrawlFile&, const LinkList::View&)>;

// The rows of the two duplicate tables, as positions in the page rows.
struct DupeOrders {
  std::vector<size_t> title, desc;
};

// The issue library built and the rows of the duplicate tables found, which only read the
// enriched crawl, beside the work given.
DupeOrders buildReadTables(CrawlFile& f, const LinkList::View& links, const AlongsideFn& alongside) {
  DupeOrders orders;
  std::vector<std::function<void()>> tasks = {
      [&] {
        f.Issues = normalizeIssueGroups(buildIssuesLibrary(f.SiteInfo, f.Internal, f.RedirectIssues,
                                                           f.CanonicalIssues, f.HreflangIssues, f.SitemapIssues));
      },
      [&] { orders.title = dupeTableOrder(f.Internal, titleKey); },
      [&] { orders.desc = dupeTableOrder(f.Internal, descKey); },
  };
  if (alongside) tasks.push_back([&] { alongside(f, links); });
  runConcurrently(tasks);
  return orders;
}

template <class Row>
std::vector<Row> rowsAt(const std::vector<Row>& rows, const std::vector<size_t>& positions) {
  std::vector<Row> out;
  out.reserve(positions.size());
  for (size_t i : positions) out.push_back(rows[i]);
  return out;
}

template <class Enriched>
void takeEnriched(CrawlFile& f, Enriched& e) {
  f.Internal = std::move(e.Internal);
  f.RedirectIssues = std::move(e.RedirectIssues);
  f.CanonicalIssues = std::move(e.CanonicalIssues);
  f.HreflangIssues = std::move(e.HreflangIssues);
  f.SitemapIssues = std::move(e.SitemapIssues);
}

// A page row as read, redacted, with the texts that a crawl keeps compressed (the HTML and text
// clips, the crawl path) packed as the crawler packs them: rows read back cost about what the
// crawl's did. The address lists stay plain, one buffer each: the inlink registry is filled
// from the outlinks right after, on one thread.
void redactAndPackPage(PageResult& page) {
  redactPageForStorage(page);
  page.SourceHTML.pack();
  page.TextSnippet.pack();
  page.CrawlPath.pack();
}

// A crawl file read with secrets blanked, rows redacted, the link records in a link list and
// the derived tables recomputed. The file is mapped and given back as the reading passes it, so
// that it is never held whole beside the records made of it; each page row is made compact, and
// its text given back, as soon as it is read, and the file's duplicate tables, built anew, are
// not kept.
Result<ListedRead> readListedCrawlFileAlongside(const std::string& dir, const std::string& path,
                                                const AlongsideFn& alongside) {
  Result<std::string> safe = safeCrawlFilePathIn(dir, path);
  if (safe.err) return safe.err;
  Result<ListedCrawlFile> decoded;
  {
    Result<MappedFile> mapped = mapWholeFile(safe.value);
    if (mapped.err) return mapped.err;
    MappedFile& file = mapped.value;
    ListedReading how;
    how.withPage = redactAndPackPage;
    how.rowRead = [&](size_t offset, size_t size) { file.releaseRange(offset, size); };
    how.skipDupeTables = true;
    decoded = decodeCrawlFileListed(
        file.text(), [&](size_t offset) { file.releaseBefore(offset); }, how);
    if (decoded.err) return decoded.err;
  }
  CrawlFile f = std::move(decoded.value.file);
  LinkList links = std::move(decoded.value.links);
  f.Settings.ContentWatchKey.clear();
  f.Settings.PageSpeedKey.clear();
  f.Settings.CustomHeaders.clear();
  redactPagesForStorage(f.External);
  if (f.BaseURL.empty()) f.BaseURL = f.SiteInfo.BaseURL;
  if (!f.Internal.empty()) {
    EnrichedCrawlList e = enrichCrawlDataFromList(std::move(f.Internal), f.External, links.view(), f.SitemapURLs);
    takeEnriched(f, e);
    links = std::move(e.Links);  // the records as read go; their texts stay, shared by the enriched list
  }
  const DupeOrders dupes = buildReadTables(f, links.view(), alongside);
  SharedCrawlRows rows;
  rows.internal = sharePages(std::move(f.Internal));
  f.Internal.clear();
  rows.titleDupes = rowsAt(rows.internal, dupes.title);
  rows.descDupes = rowsAt(rows.internal, dupes.desc);
  return ListedRead{std::move(f), std::move(rows), std::move(links), safe.value};
}

// The rows as records of one's own: moved out of the rows nobody else holds, copied otherwise.
std::vector<PageResult> ownRows(std::vector<SharedPage> rows) {
  std::vector<PageResult> out;
  out.reserve(rows.size());
  for (SharedPage& row : rows) {
    if (row.use_count() == 1) {
      out.push_back(std::move(const_cast<PageResult&>(*row)));
    } else {
      out.push_back(*row);
    }
    row.reset();
  }
  return out;
}

}  // namespace

void recomputeDerivedTables(CrawlFile& f) {
  if (!f.Internal.empty()) {
    EnrichedCrawl e = enrichCrawlData(std::move(f.Internal), f.External, std::move(f.Links), f.SitemapURLs);
    takeEnriched(f, e);
    f.Links = std::move(e.Links);
  }
  const DupeOrders dupes = buildReadTables(f, {}, nullptr);
  f.TitleDupes = rowsAt(f.Internal, dupes.title);
  f.DescDupes = rowsAt(f.Internal, dupes.desc);
}

Result<ListedRead> readListedCrawlFileIn(const std::string& dir, const std::string& path) {
  return readListedCrawlFileAlongside(dir, path, nullptr);
}

Result<ReadCrawl> readCrawlFileIn(const std::string& dir, const std::string& path) {
  Result<ListedRead> read = readListedCrawlFileIn(dir, path);
  if (read.err) return read.err;
  ListedRead& l = read.value;
  l.file.TitleDupes = ownRows(std::move(l.rows.titleDupes));
  l.file.DescDupes = ownRows(std::move(l.rows.descDupes));
  l.file.Internal = ownRows(std::move(l.rows.internal));
  l.file.Links = l.links.toVector();
  return ReadCrawl{std::move(l.file), std::move(l.path)};
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Fills `registry` with the entries a crawl would have recorded: one per internal outlink of
// every page, then one per internal redirect target.
void fillInlinks(InlinkRegistry& registry, const CrawlFile& f, const LinkList::View& links) {
  std::string scratch;
  std::string target;
  for (const PageResult& p : f.Internal) {
    if (p.URL.empty()) continue;
    p.Outlinks.forEach(scratch, [&](std::string_view t) {
      if (t.empty()) return;
      target.assign(t);
      registry.Add(p.URL, target);
    });
  }
  for (size_t i = 0; i < links.size(); ++i) {
    const LinkList::Stored& l = links.stored(i);
    if (l.IsInternal && links.textAt(l.Type) == "redirect" && !links.textAt(l.Source).empty() &&
        !links.textAt(l.Target).empty()) {
      registry.Add(links.textAt(l.Source), links.textAt(l.Target));
    }
  }
}

}  // namespace

Result<std::string> loadCrawlFileIn(const std::string& dir, const std::string& path) {
  AppState& st = appState();
  if (st.running()) return errCrawlRunning;
  // The state's own list of the links and the inlink entries are prepared while the last tables
  // of the read are built.
  // Both are handed to the release thread at the end, with the crawl they then hold.
  const auto nextHeld = std::make_shared<AppState::Fields>();
  const auto inlinksHeld = std::make_shared<InlinkRegistry>();
  AppState::Fields& next = *nextHeld;
  InlinkRegistry& inlinks = *inlinksHeld;
  Result<ListedRead> read = readListedCrawlFileAlongside(
      dir, path, [&](const CrawlFile& f, const LinkList::View& links) { fillInlinks(inlinks, f, links); });
  if (read.err) return read.err;
  CrawlFile& f = read.value.file;
  next.links = std::move(read.value.links);

  const std::string baseURL = f.BaseURL;
  if (f.SiteInfo.BaseURL.empty()) f.SiteInfo.BaseURL = baseURL;

  // Everything the state receives is prepared before its lock is taken. The page rows and the
  // outside-link rows are shared by their lists, the error rows and the report; they keep their
  // place in memory.
  SharedRowList internalRows(std::move(read.value.rows.internal));
  SharedRowList externalRows(std::move(f.External));
  std::vector<SharedPage> errorRows;
  for (const SharedPage& p : internalRows.shared()) {
    if (p->Status >= 400) errorRows.push_back(p);
  }
  next.internal = PageList(internalRows.shared());
  next.errors = PageList(std::move(errorRows));
  next.external = PageList(externalRows.shared());
  next.titleDupes = PageList(std::move(read.value.rows.titleDupes));
  next.descDupes = PageList(std::move(read.value.rows.descDupes));
  const int64_t total = static_cast<int64_t>(next.internal.size());
  const int64_t errors = static_cast<int64_t>(next.errors.size());
  const int64_t external = static_cast<int64_t>(next.external.size());

  StoredAuditReport& report = next.report;
  report.SiteURL = baseURL;
  report.SiteInfo = f.SiteInfo;
  report.RobotsOK = f.SiteInfo.RobotsIssues.empty();
  report.RobotsExists = f.SiteInfo.RobotsExists;
  report.RobotsIssues = f.SiteInfo.RobotsIssues;
  report.SitemapOK = !f.SitemapURLs.empty() || f.SiteInfo.SitemapExists;
  report.SitemapURLs = std::move(f.SitemapURLs);
  report.Rows = std::move(internalRows);
  report.External = std::move(externalRows);
  report.Links = next.links.view();
  report.Issues = f.Issues;
  report.RedirectIssues = f.RedirectIssues;
  report.CanonicalIssues = f.CanonicalIssues;
  report.HreflangIssues = f.HreflangIssues;
  report.SitemapIssues = f.SitemapIssues;

  next.progress = {{"msg", "Краул открыт из файла"}, {"crawling", false}, {"pct", 1},
                   {"total", total},                 {"errors", errors},  {"ext", external}};
  next.doneFlag = true;
  next.doneData = {{"total", total}, {"errors", errors}, {"external", external}};
  next.baseURL = baseURL;
  next.siteInfo = std::move(f.SiteInfo);
  next.redirectIssues = std::move(f.RedirectIssues);
  next.canonicalIssues = std::move(f.CanonicalIssues);
  next.hreflangIssues = std::move(f.HreflangIssues);
  next.sitemapIssues = std::move(f.SitemapIssues);
  next.issues = std::move(f.Issues);
  next.settings = std::move(f.Settings);
  next.logs.assign(std::make_move_iterator(f.Logs.begin()), std::make_move_iterator(f.Logs.end()));
  InlinkRegistry& registry = st.inlinks();
  // The running flag is claimed under the write lock, so checking it again here means no crawl
  // starts between the check and the swap. The prepared registry entries are swapped in inside
  // the same hold (its lock may be taken under the state's lock): a crawl claimed before it never
  // loses its own inlinks to a refused load, and two loads never interleave. The replaced lists
  // and registry entries move into `next` and `inlinks` and are freed after the lock is released.
  Error refused = st.write([&](AppState::Fields& s) -> Error {
    if (st.running()) return errCrawlRunning;
    registry.replaceWith(inlinks);
    std::swap(s.baseURL, next.baseURL);
    std::swap(s.siteInfo, next.siteInfo);
    std::swap(s.internal, next.internal);
    std::swap(s.external, next.external);
    std::swap(s.errors, next.errors);
    std::swap(s.titleDupes, next.titleDupes);
    std::swap(s.descDupes, next.descDupes);
    std::swap(s.links, next.links);
    std::swap(s.redirectIssues, next.redirectIssues);
    std::swap(s.canonicalIssues, next.canonicalIssues);
    std::swap(s.hreflangIssues, next.hreflangIssues);
    std::swap(s.sitemapIssues, next.sitemapIssues);
    std::swap(s.issues, next.issues);
    std::swap(s.settings, next.settings);
    std::swap(s.logs, next.logs);
    std::swap(s.report, next.report);
    std::swap(s.progress, next.progress);
    std::swap(s.doneFlag, next.doneFlag);
    std::swap(s.doneData, next.doneData);
    return {};
  });
  if (refused) return refused;
  // The replaced crawl is freed outside the lock and without waiting for it, its large lists at
  // the same time.
  releaseInBackground([nextHeld, inlinksHeld] {
    AppState::Fields& old = *nextHeld;
    runConcurrently({
        [&] {
          old.internal = PageList();
          old.errors = PageList();
          old.report.Rows.clear();
        },
        [&] {
          old.report.Links = {};
          old.links = AppState::LinkList();
        },
        [&] { inlinksHeld->Clear(); },
    });
  });
  return read.value.path;
}

Result<ReadCrawl> readCrawlFile(const std::string& path) { return readCrawlFileIn(auditsDir(), path); }
Result<std::string> loadCrawlFile(const std::string& path) { return loadCrawlFileIn(auditsDir(), path); }

Result<StoredCrawl> ReadHistorySnapshot(const std::string& crawlID) {
  Result<LocatedSnapshot> located = defaultHistoryStore().locateSnapshot(crawlID);
  if (located.err) return located.err;
  Result<std::string> safe = safeCrawlFilePath(located.value.path);
  if (safe.err) return safe.err;
  Result<ListedRead> read = readListedCrawlFileIn(auditsDir(), safe.value);
  if (read.err) return Error::Wrapf("read history snapshot " + quote(crawlID), read.err);
  return StoredCrawl{std::move(read.value.file), std::move(read.value.rows), std::move(read.value.links),
                     located.value.summary};
}

}  // namespace zv
