/*
 * Turns one crawl into a set of tables and writes that set as JSON. A blank crawl_id leads to
 * currentCrawlDataView, which reuses the view kept by the state or builds one from its snapshots;
 * an id leads through the stored view cache to a snapshot read and storedCrawlDataView. Both paths
 * end in a shared pointer to a const view, so the writers read it without changing it. Failures
 * travel up as Error values until writeCrawlViewError chooses the status from their text.
 */
#include "api/crawl_view.h"

#include <algorithm>
#include <utility>

#include "api/stored_view_cache.h"
#include "base/background_release.h"
#include "base/heap_release.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/record_fields.h"
#include "state/types_json.h"
#include "storage/crawl_history.h"

namespace zv {

namespace {

// The report payload's lists as light rows hold at most this many rows.
constexpr size_t kLightReportRows = 500;

}  // namespace

std::string CrawlDataView::siteURL() const {
  std::string base = utf8::trim(SiteInfo.BaseURL);
  if (!base.empty()) return base;
  if (!Internal.empty()) return Internal.page(0).URL;
  return {};
}

StoredAuditReport CrawlDataView::auditReport() const {
  StoredAuditReport r;
  r.SiteURL = siteURL();
  r.SiteInfo = SiteInfo;
  // Robots needs both an existing file and an empty issue list to count as fine. The sitemap needs
  // just one sign: the site info's flag or a collected sitemap address.
  r.RobotsOK = SiteInfo.RobotsExists && SiteInfo.RobotsIssues.empty();
  r.RobotsExists = SiteInfo.RobotsExists;
  r.RobotsIssues = SiteInfo.RobotsIssues;
  r.SitemapOK = SiteInfo.SitemapExists || !SitemapURLs.empty();
  r.SitemapURLs = SitemapURLs;
  auto shared = [](const PageRows& rows) {
    std::vector<SharedPage> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) out.push_back(rows.shared(i));
    return SharedRowList(std::move(out));
  };
  r.Rows = shared(Internal);
  r.External = shared(External);
  r.Links = Links;
  r.Issues = Issues;
  r.RedirectIssues = RedirectIssues;
  r.CanonicalIssues = CanonicalIssues;
  r.HreflangIssues = HreflangIssues;
  r.SitemapIssues = SitemapIssues;
  return r;
}

namespace json {

void writeRows(Writer& w, const PageRows& rows) {
  w.beginArray();
  for (size_t i = 0; i < rows.size(); ++i) {
    const PageResult& p = rows.page(i);
    // The inlinks value is taken from the row list by index, not from the page record, and handed
    // to the writer beside the page's own header and cookie texts.
    write(w, p, PageReplacements{rows.inlinks(i), p.HeaderText, p.CookiesText});
  }
  w.endArray();
}

void writeLightRows(Writer& w, const PageRows& rows, size_t limit) {
  // A limit above the size must not read past the end: limit 500 writes 120 of 120 rows, but 500
  // of 2000.
  const size_t n = limit == 0 ? rows.size() : std::min(limit, rows.size());
  w.beginArray();
  for (size_t i = 0; i < n; ++i) writeLight(w, rows.page(i), rows.inlinks(i));
  w.endArray();
}

void writeDupeRows(Writer& w, const PageRows& rows, bool light, size_t limit) {
  if (rows.size() == 0) {
    w.null();
  } else if (light) {
    writeLightRows(w, rows, limit);
  } else {
    // The limit applies to light rows only; full rows are written whole.
    writeRows(w, rows);
  }
}

namespace {

void writeLinks(Writer& w, const LinkList::View& links) {
  w.beginArray();
  links.forEach([&](const LinkRecord& l) {
    write(w, l);
  });
  w.endArray();
}

}  // namespace
}  // namespace json

// The keys are sorted by hand, which is why the parts left out of a light payload are spread over
// several blocks. A new key has to go in at its sorted place: "links", for instance, stands
// between "light" and "redirectIssues".
void CrawlDataView::writeFullReportPayload(json::Writer& w, bool light, const HistorySummary* summary) const {
  const size_t limit = light ? kLightReportRows : 0;
  auto pages = [&](const PageRows& rows) {
    if (light) {
      json::writeLightRows(w, rows, limit);
    } else {
      json::writeRows(w, rows);
    }
  };
  // Keys in ascending byte order.
  w.beginObject();
  if (!light) {
    w.key("canonicalIssues");
    json::write(w, CanonicalIssues);
    w.key("compare");
    json::write(w, Compare);
  }
  w.field("crawlID", CrawlID);
  w.key("descDupes");
  json::writeDupeRows(w, DescDupes, light, limit);
  w.key("errors");
  pages(Errors);
  w.key("external");
  pages(External);
  w.field("historical", Historical);
  if (!light) {
    w.key("hreflangIssues");
    json::write(w, HreflangIssues);
  }
  w.key("internal");
  pages(Internal);
  w.key("issues");
  json::write(w, Issues);
  w.field("light", light);
  if (!light) {
    w.key("links");
    json::writeLinks(w, Links);
    w.key("redirectIssues");
    json::write(w, RedirectIssues);
  }
  w.key("reportTotals");
  w.beginObject();
  // Counted over the whole view, not over the rows written: a light payload of 2000 internal pages
  // holds 500 of them, yet its totals cover the 2000. The totals come as a std::map, so these
  // inner keys are in ascending order too.
  for (const auto& [name, n] : reportTotalsForView(*this)) w.field(name, n);
  w.endObject();
  w.key("siteInfo");
  json::write(w, SiteInfo);
  if (!light) {
    w.key("sitemapIssues");
    json::write(w, SitemapIssues);
  }
  w.key("sitemapURLs");
  w.value(SitemapURLs);
  if (summary) {
    w.key("summary");
    json::write(w, *summary);
  }
  w.key("tableTotals");
  w.beginObject();
  for (const auto& [tab, n] : tableTotalsForView(*this)) w.field(tab, n);
  w.endObject();
  w.key("titleDupes");
  json::writeDupeRows(w, TitleDupes, light, limit);
  w.endObject();
}

std::vector<PageResult> lightPageRows(const std::vector<PageResult>& rows, int64_t limit) {
  size_t n = rows.size();
  // The limit is known to be positive before it is cast to unsigned; a negative one would
  // otherwise become a huge number. Zero and negative limits keep the full size.
  if (limit > 0 && static_cast<uint64_t>(limit) < n) n = static_cast<size_t>(limit);
  std::vector<PageResult> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The row is copied first and the heavy fields are cleared in the copy, so the caller's rows
    // keep theirs.
    PageResult p = rows[i];
    p.Outlinks.clear();
    p.ExternalOut.clear();
    p.Resources.clear();
    p.HeaderText.clear();
    p.CookiesText.clear();
    p.SourceHTML.clear();
    p.RawHTMLPath.clear();
    p.RenderedHTML.clear();
    p.RenderedPath.clear();
    p.Screenshot.clear();
    if (p.TextSnippet.size() > json::kLightSnippetBytes) {
      std::string scratch;
      // The shortened text becomes a string of its own before the assignment, so the snippet is
      // not overwritten while it is still being read.
      p.TextSnippet = std::string(p.TextSnippet.view(scratch, json::kLightSnippetBytes));
    }
    if (p.CrawlPath.size() > json::kLightPathEntries) {
      std::vector<std::string> path = p.CrawlPath.list();
      // The size check above makes this a pure cut; on a shorter path resize would append empty
      // entries.
      path.resize(json::kLightPathEntries);
      p.CrawlPath = path;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Building views

ViewPtr currentCrawlDataView() {
  AppState& st = appState();
  const std::string crawlID = currentCrawlHistoryID();
  // A kept view serves again only when it belongs to the crawl that is current now; after a change
  // of crawl the id differs and a new view is built.
  if (auto kept = std::static_pointer_cast<const CrawlDataView>(st.keptCurrentView()); kept && kept->CrawlID == crawlID) {
    return kept;
  }
  // Taken before the first list is read and handed over with the finished view. A stamp taken
  // afterwards would already cover changes that the lists read earlier had missed.
  const AppState::ChangeStamp at = st.changeStamp();
  auto v = std::make_shared<CrawlDataView>();
  FullSnapshotRows rows = st.fullSnapshotRows();
  v->SiteInfo = std::move(rows.siteInfo);
  v->Internal = std::move(rows.internal);
  v->Errors = std::move(rows.errors);
  v->TitleDupes = std::move(rows.titleDupes);
  v->DescDupes = std::move(rows.descDupes);
  v->External = std::move(rows.external);
  IssueTables tables = st.snapIssueTables();
  v->RedirectIssues = std::move(tables.redirect);
  v->CanonicalIssues = std::move(tables.canonical);
  v->HreflangIssues = std::move(tables.hreflang);
  v->SitemapIssues = std::move(tables.sitemap);
  v->SitemapURLs = st.read([](const AppState::Fields& f) { return f.report.SitemapURLs; });
  v->CrawlID = crawlID;
  v->Links = st.linksView();
  v->Issues = st.snapIssues();
  v->Compare = st.snapCompare();
  v->Historical = false;
  st.keepCurrentView(v, at);
  return v;
}

StoredView storedCrawlDataView(StoredCrawl read) {
  CrawlFile& f = read.file;
  auto v = std::make_shared<CrawlDataView>();
  std::vector<SharedPage> internal = std::move(read.rows.internal);
  std::vector<SharedPage> errors;
  for (const SharedPage& p : internal) {
    // The error table is derived, not stored: 404 and 500 enter it, 301 and 399 do not. The
    // entries share the page with the internal list. This loop has to run before the internal list
    // is moved into the view below.
    if (p->Status > 399) errors.push_back(p);
  }
  auto rowsOf = [](std::vector<SharedPage> list) {
    PageList pl(std::move(list));
    const size_t n = pl.size();
    return PageRows(pl.view(), 0, n);
  };
  v->Internal = rowsOf(std::move(internal));
  v->Errors = rowsOf(std::move(errors));
  v->TitleDupes = rowsOf(std::move(read.rows.titleDupes));
  v->DescDupes = rowsOf(std::move(read.rows.descDupes));
  v->External = PageRows(std::move(f.External));
  v->Links = read.links.view();
  v->RedirectIssues = std::move(f.RedirectIssues);
  v->CanonicalIssues = std::move(f.CanonicalIssues);
  v->HreflangIssues = std::move(f.HreflangIssues);
  v->SitemapIssues = std::move(f.SitemapIssues);
  v->Issues = std::move(f.Issues);
  v->SiteInfo = std::move(f.SiteInfo);
  v->SitemapURLs = std::move(f.SitemapURLs);
  // Copied before the summary itself is moved into the result.
  v->CrawlID = read.summary.CrawlID;
  v->Historical = true;
  return StoredView{std::move(v), std::move(read.summary)};
}

namespace {

Result<StoredView> readStoredCrawlDataView(const std::string& crawlID) {
  Result<StoredCrawl> read = ReadHistorySnapshot(crawlID);
  if (read.err) return read.err;
  StoredView view = storedCrawlDataView(std::move(read.value));
  // Reading leaves much of the heap free in pieces (the texts of the rows and links as read);
  // it goes back to the system beside the answer, as it does after a crawl.
  releaseInBackground(returnFreeHeapToSystem);
  return view;
}

}  // namespace

Result<StoredView> historyCrawlDataView(const std::string& crawlID) {
  // The reader is passed along instead of being called here, so a snapshot is read when the cache
  // asks for it.
  return storedViewCache().get(crawlID, readStoredCrawlDataView);
}

Result<ViewPtr> crawlDataViewForRequest(const http::Request& r) {
  const std::string id = utf8::trim(r.query("crawl_id"));
  if (id.empty()) return currentCrawlDataView();
  Result<StoredView> stored = historyCrawlDataView(id);
  // The wrapped text still contains the cause's text. writeCrawlViewError searches that text, so a
  // missing snapshot keeps its 404 behind the added prefix.
  if (stored.err) return Error::Wrap("load crawl " + quote(id) + ": " + stored.err.text(), stored.err);
  return std::move(stored.value.view);
}

// Null means that the answer has already been written, so a caller has to return without writing
// anything more.
ViewPtr crawlDataViewOrAnswer(http::ResponseWriter& w, const http::Request& r) {
  Result<ViewPtr> v = crawlDataViewForRequest(r);
  if (v.err) {
    writeCrawlViewError(w, v.err);
    return nullptr;
  }
  return std::move(v.value);
}

void writeCrawlViewError(http::ResponseWriter& w, const Error& err) {
  // The status hangs on this wording: if the storage phrased the error differently, a missing
  // snapshot would be answered with 400.
  const bool notFound = err.text().find("history snapshot not found") != std::string::npos;
  http::writeError(w, notFound ? 404 : 400, err.text());
}

}  // namespace zv
