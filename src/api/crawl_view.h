#pragma once
// The crawl data view: one crawl's tables as the data, report and table routes serve them,
// either the current crawl (the state's shared rows and link list, taken list by list) or a crawl
// from the history, read from its snapshot with its derived tables recomputed.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/http.h"
#include "state/link_list.h"
#include "state/page_rows.h"
#include "state/state.h"
#include "state/types.h"
#include "storage/history_store.h"

namespace zv {

struct CrawlDataView {
  std::string CrawlID;
  bool Historical = false;
  zv::SiteInfo SiteInfo;
  PageRows Internal, Errors, External, TitleDupes, DescDupes;
  LinkList::View Links;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
  std::vector<IssueRecord> Issues;
  CompareReport Compare;  // always empty in a stored view
  std::vector<std::string> SitemapURLs;

  // SiteInfo's base_url trimmed, else the first page row's url, else empty.
  std::string siteURL() const;
  // The report record of the view; its rows and links are the view's own, shared.
  StoredAuditReport auditReport() const;
  // The report payload ("crawlID", "siteInfo", the five page lists, "sitemapURLs",
  // "tableTotals", "reportTotals", "light", "historical", "issues", and when not light the four tables, "links"
  // and "compare"), keys in ascending order; a summary, when given, is added as "summary".
  void writeFullReportPayload(json::Writer& w, bool light, const HistorySummary* summary = nullptr) const;
};

using ViewPtr = std::shared_ptr<const CrawlDataView>;

// The view a request names with `crawl_id` (trimmed; blank: the current crawl). A failed stored
// view is "load crawl %q: <cause>", the cause kept recognisable.
Result<ViewPtr> crawlDataViewForRequest(const http::Request& r);
ViewPtr currentCrawlDataView();
struct StoredView {
  ViewPtr view;
  HistorySummary summary;
};
Result<StoredView> historyCrawlDataView(const std::string& crawlID);
// The view of a crawl read back from its snapshot, which comes enriched, with its duplicate
// tables and issue library rebuilt.
StoredView storedCrawlDataView(StoredCrawl read);
// Plain-text answer of a failed view: 404 when the text holds "history snapshot not found",
// else 400.
void writeCrawlViewError(http::ResponseWriter& w, const Error& err);
// The request's view, or, when it cannot be made, its failure answered and null.
ViewPtr crawlDataViewOrAnswer(http::ResponseWriter& w, const http::Request& r);

// The first `limit` rows (all when limit <= 0 or not below the size) as light page rows.
std::vector<PageResult> lightPageRows(const std::vector<PageResult>& rows, int64_t limit);

// The number of rows of each tab over the whole view.
std::map<std::string, int64_t> tableTotalsForView(const CrawlDataView& v);
// The report screens' figures over every page row of the view (answered pages, redirects, pages
// without title or description among the HTML pages, noindex, slow, averages...).
std::map<std::string, int64_t> reportTotalsForView(const CrawlDataView& v);
// The tab default of a results tab applied to one page row.
bool matchInternalTab(std::string_view tab, const PageResult& page);

namespace json {
// A list of shared page rows, whole, or as light rows (at most `limit` of them, 0: all).
void writeRows(Writer& w, const PageRows& rows);
void writeLightRows(Writer& w, const PageRows& rows, size_t limit = 0);
// A duplicate table: a table without any group is absent and written as null, otherwise as
// writeRows or writeLightRows write it.
void writeDupeRows(Writer& w, const PageRows& rows, bool light = false, size_t limit = 0);
}  // namespace json

}  // namespace zv
