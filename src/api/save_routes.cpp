/*
 * Writes tables of a crawl to files and answers with JSON about the saved file, or, in the
 * workbook download, with the file's bytes. The CSV, workbook and tab handlers work on the view
 * chosen by the request, while the sitemap, comparison and download handlers read the application
 * state and ignore the request. Handlers gather their rows first, then pass a path and a write
 * callback to saveAndAnswer, which turns a failed write into a 500. Missing data is answered with
 * 400 before a file is written.
 */
#include "api/save_routes.h"

#include <re2/re2.h>

#include <filesystem>

#include "api/answers.h"
#include "api/crawl_view.h"
#include "api/export_jobs.h"
#include "api/report_routes.h"
#include "base/utf8.h"
#include "state/state.h"
#include "storage/crawl_compare.h"
#include "storage/crawl_file.h"
#include "storage/exports.h"
#include "storage/file_io.h"
#include "storage/sitemap_export.h"
#include "storage/tab_exports.h"
#include "storage/xlsx_workbook.h"

namespace zv {

namespace {

std::string stateBaseURL() {
  // The callback returns the string by value, so the address stays usable after the read has
  // ended.
  return appState().read([](const AppState::Fields& f) { return f.baseURL; });
}

// Writes through the writer and answers the file, with "rows" when given (rows >= 0).
template <class Write>
void saveAndAnswer(http::ResponseWriter& w, const std::string& path, int64_t rows, Write&& write) {
  // The file is written before anything is answered, so a failure can still become a 500.
  if (Error e = write(path)) {
    http::writeError(w, 500, e.text());
    return;
  }
  // A count of 0 is a real answer and is reported as "rows": 0; only a negative count, passed as
  // -1, selects the answer without rows.
  if (rows < 0) {
    writeFileAnswer(w, path);
    return;
  }
  writeJSONAnswer(w, nlohmann::json{{"ok", true},
                                    {"path", path},
                                    {"filename", std::filesystem::path(path).filename().string()},
                                    {"rows", rows}});
}

// The state's comparison, or a new one of the two newest crawl files when it has no rows.
Result<CompareReport> comparisonSource() {
  CompareReport c = appState().snapCompare();
  // A comparison without rows counts as none at all, so it too leads to the crawl files, and an
  // error from there is left to the caller to answer.
  if (!c.Rows.empty()) return c;
  return compareLatestCrawls();
}

// Serves any table type with empty() and size(), paired with the exporter that accepts it. The
// callback holds rows and writer by reference, which works because saveAndAnswer runs it before
// returning.
template <class Rows, class Writer>
void saveTable(http::ResponseWriter& w, const CrawlDataView& v, const Rows& rows, const char* suffix, Writer writer) {
  if (rows.empty()) {
    http::writeError(w, 400, "no data");
    return;
  }
  saveAndAnswer(w, auditBaseName(v.siteURL()) + suffix, static_cast<int64_t>(rows.size()),
                [&](const std::string& path) { return writer(path, rows); });
}

// The tab name comes from the query and ends up in a file name, so each run of other characters,
// slashes and dots included, becomes one underscore: "h1/../x" gives "h1_x". Capital letters would
// be replaced as well, so the caller lower-cases first.
std::string cleanedTabName(const std::string& tab) {
  static const RE2 other("[^a-z0-9_-]+");
  std::string out = tab;
  RE2::GlobalReplace(&out, other, "_");
  return out;
}

// Shared by both sitemap routes, whose exporters have the same signature. The pages come from the
// state, so a stored crawl named in the request has no effect here.
void savePagesAs(http::ResponseWriter& w, const char* suffix,
                 Error (*writer)(const std::string&, const std::vector<PageResult>&)) {
  const std::vector<PageResult> rows = appState().snapInternal();
  if (rows.empty()) {
    http::writeError(w, 400, "no data");
    return;
  }
  saveAndAnswer(w, auditBaseName(stateBaseURL()) + suffix, -1,
                [&](const std::string& path) { return writer(path, rows); });
}

}  // namespace

void handleSaveCSV(http::ResponseWriter& w, http::Request& r) {
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  // A null view means the request has already been answered, so nothing more may be written.
  if (!v) return;
  const std::vector<PageResult> rows = toPages(v->Internal);
  if (rows.empty()) {
    http::writeError(w, 400, "no data");
    return;
  }
  saveAndAnswer(w, auditBaseName(v->siteURL()) + "_full.csv", -1,
                [&](const std::string& path) { return exportCSV(path, rows); });
}

void handleSaveXLSX(http::ResponseWriter& w, http::Request& r) {
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  if (v->Internal.size() == 0) {
    http::writeError(w, 400, "no data");
    return;
  }
  // The workbook is made from the view inside the callback, so v must stay held until
  // saveAndAnswer returns.
  saveAndAnswer(w, auditBaseName(v->siteURL()) + "_full.xlsx", -1,
                [&](const std::string& path) { return exportAuditXLSX(path, workbookViewOf(*v)); });
}

void handleSaveTabCSV(http::ResponseWriter& w, http::Request& r) {
  ViewPtr view = crawlDataViewOrAnswer(w, r);
  if (!view) return;
  const CrawlDataView& v = *view;
  // Trimming and lower-casing let " Links " select the links branch; an absent or blank tab
  // becomes "internal", which the last branch handles.
  std::string tab = utf8::toLower(utf8::trimSpace(r.query("tab")));
  if (tab.empty()) tab = "internal";

  if (tab == "links") {
    std::vector<LinkRecord> links;
    for (size_t i = 0; i < v.Links.size(); ++i) links.push_back(v.Links[i]);
    saveTable(w, v, links, "_links.csv", exportLinksCSV);
  } else if (tab == "issues") {
    saveTable(w, v, v.Issues, "_issues.csv", exportIssuesLibraryCSV);
  } else if (tab == "compare") {
    // The comparison does not come from the view, so the file is named after the state's address
    // instead of the view's. Unlike the other tables, one without rows is still saved, with a
    // count of 0.
    Result<CompareReport> c = comparisonSource();
    if (!c.ok()) {
      http::writeError(w, 400, c.err.text());
      return;
    }
    const std::vector<CompareRow>& rows = c.value.Rows;
    saveAndAnswer(w, auditBaseName(stateBaseURL()) + "_compare.csv", static_cast<int64_t>(rows.size()),
                  [&](const std::string& path) { return exportCompareCSV(path, rows); });
  } else if (tab == "redirect-chains") {
    saveTable(w, v, v.RedirectIssues, "_redirect_chains.csv", exportRedirectIssuesCSV);
  } else if (tab == "canonical-issues") {
    saveTable(w, v, v.CanonicalIssues, "_canonical_issues.csv", exportCanonicalIssuesCSV);
  } else if (tab == "hreflang-issues") {
    saveTable(w, v, v.HreflangIssues, "_hreflang_issues.csv", exportHreflangIssuesCSV);
  } else if (tab == "sitemap-issues") {
    saveTable(w, v, v.SitemapIssues, "_sitemap_issues.csv", exportSitemapIssuesCSV);
  } else if (tab == "pagespeed") {
    // The tab shows the site's PageSpeed measurement, not page rows.
    if (v.Internal.size() == 0 && v.External.size() == 0) {
      http::writeError(w, 400, "no data");
      return;
    }
    // The count tells whether there is a measurement, 1 or 0; the file is written in both cases.
    saveAndAnswer(w, auditBaseName(v.siteURL()) + "_pagespeed.csv", hasPageSpeedRow(v.SiteInfo) ? 1 : 0,
                  [&](const std::string& path) { return exportPageSpeedCSV(path, v.SiteInfo); });
  } else {
    const std::vector<PageResult> internal = toPages(v.Internal), external = toPages(v.External);
    if (internal.empty() && external.empty()) {
      http::writeError(w, 400, "no data");
      return;
    }
    // The 400 above needs both page sets to be empty. A tab that selects none of the existing
    // pages still gives a file and "rows": 0. The selection uses the tab as asked for, and only
    // the file name uses the cleaned form.
    const std::vector<PageResult> rows = exportTabRows(tab, internal, external);
    saveAndAnswer(w, auditBaseName(v.siteURL()) + "_" + cleanedTabName(tab) + ".csv",
                  static_cast<int64_t>(rows.size()), [&](const std::string& path) { return exportCSV(path, rows); });
  }
}

void handleSaveSitemap(http::ResponseWriter& w, http::Request&) { savePagesAs(w, "_sitemap.xml", exportSitemapXML); }

void handleSaveImageSitemap(http::ResponseWriter& w, http::Request&) {
  savePagesAs(w, "_image_sitemap.xml", exportImageSitemapXML);
}

void handleSaveCompareXLSX(http::ResponseWriter& w, http::Request&) {
  Result<CompareReport> c = comparisonSource();
  if (!c.ok()) {
    // Having no comparison to offer is a 400 with the reason, while a failed write is a 500.
    http::writeError(w, 400, c.err.text());
    return;
  }
  const std::vector<CompareRow>& rows = c.value.Rows;
  saveAndAnswer(w, auditBaseName(stateBaseURL()) + "_compare.xlsx", static_cast<int64_t>(rows.size()),
                [&](const std::string& path) { return exportCompareXLSX(path, rows); });
}

void handleExportXLSX(http::ResponseWriter& w, http::Request&) {
  AppState& s = appState();
  workbookSource src;
  src.Internal = s.snapInternal();
  // Checked before the other snapshots are taken, so an empty crawl costs no further copying.
  if (src.Internal.empty()) {
    http::writeError(w, 400, "no data");
    return;
  }
  src.External = s.snapExternal();
  src.Links = s.snapLinks();
  src.Issues = s.snapIssues();
  // One call yields all four issue tables, which are then moved into the source to spare a second
  // copy.
  IssueTables tables = s.snapIssueTables();
  src.RedirectIssues = std::move(tables.redirect);
  src.CanonicalIssues = std::move(tables.canonical);
  src.HreflangIssues = std::move(tables.hreflang);
  src.SitemapIssues = std::move(tables.sitemap);
  std::string baseURL;
  // Site details and address are taken in the same read, so they describe the same state.
  s.read([&](const AppState::Fields& f) {
    src.Site = f.siteInfo;
    baseURL = f.baseURL;
  });
  const std::string path = auditBaseName(baseURL) + "_full.xlsx";
  if (Error e = exportAuditXLSX(path, src)) {
    http::writeError(w, 500, e.text());
    return;
  }
  // The finished file is read back whole before any header is set, so a read failure can still be
  // answered with 500 and Content-Length is exact.
  Result<std::string> bytes = readWholeFile(path);
  if (!bytes.ok()) {
    http::writeError(w, 500, bytes.err.text());
    return;
  }
  auto& h = w.header();
  h.set("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  h.set("Content-Disposition", "attachment; filename=\"" + downloadNameHost(baseURL) + "_full.xlsx\"");
  h.set("Content-Length", std::to_string(bytes.value.size()));
  w.writeHeader(200);
  w.write(bytes.value);
}

}  // namespace zv
