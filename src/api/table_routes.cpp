// The paged result tables: table, links, issues, compare and chains.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/crawl_view.h"
#include "api/json_stream.h"
#include "api/link_table_keys.h"
#include "api/row_facts_cache.h"
#include "api/table_pipeline.h"
#include "api/table_query.h"
#include "api/table_rows.h"
#include "api/view_routes.h"
#include "base/utf8.h"
#include "state/record_fields.h"
#include "state/types_json.h"

namespace zv {

namespace {

// The answer object: tab, rows, total, offset, limit, hasMore, and the extra members of the
// links and compare routes, keys in ascending order.
template <class WriteRow, class Extra>
void writePagedAnswer(http::ResponseWriter& w, std::string_view tab, const table::PageOutcome& page,
                      const TableQuery& q, WriteRow&& writeRow, Extra&& extra) {
  // The extra callback is offered each optional key at its alphabetical place and writes that
  // member or nothing. It may also run the rows closure, so writeRow has to give the same output
  // when called twice for one position.
  writeJSONStream(w, [&](json::Writer& jw) {
    auto rows = [&] {
      jw.beginArray();
      for (uint32_t at : page.positions) writeRow(jw, at);
      jw.endArray();
    };
    jw.beginObject();
    extra(jw, "compare", rows);
    // With offset 400, 200 rows on the page and a total of 650, 600 < 650 gives true. An offset at
    // or past the total has an empty page and gives false.
    jw.field("hasMore", q.offset + static_cast<int64_t>(page.positions.size()) < page.total);
    jw.field("limit", q.limit);
    extra(jw, "links", rows);
    jw.field("offset", q.offset);
    jw.key("rows");
    rows();
    jw.field("tab", tab);
    jw.field("total", page.total);
    jw.endObject();
  });
}

constexpr auto kNoExtra = [](json::Writer&, std::string_view, auto&&) {};

// A list of records of one kind through the pipeline, answered with writePagedRows' members.
template <class R, class Extra>
void answerRecords(http::ResponseWriter& w, std::string_view tab, const std::vector<R>& list, const TableQuery& q,
                   Extra&& extra) {
  // One row object serves the whole walk: load points it at another record each time, so nothing
  // read through it may be kept across loads.
  table::RecordRow<R> row;
  auto load = [&](size_t i, table::RecordRow<R>& rr) { rr.reset(list[i]); };
  const table::PageOutcome page = table::filterSortPage(tab, list.size(), row, load, q);
  writePagedAnswer(w, tab, page, q, [&](json::Writer& jw, uint32_t at) { json::write(jw, list[at]); }, extra);
}

// The page rows of a results tab: a shared list, or for the sitemaps tab the pages in a
// sitemap followed by one row for each sitemap URL.
struct TabPages {
  // When set, this points into the crawl view and own stays empty; the view must then outlive this
  // object. When null, own holds the rows, and positions count within whichever list is in use.
  const PageRows* shared = nullptr;
  std::vector<PageRow> own;

  size_t size() const { return shared ? shared->size() : own.size(); }
  const PageResult& page(size_t i) const { return shared ? shared->page(i) : *own[i]; }
  int64_t inlinks(size_t i) const { return shared ? shared->inlinks(i) : own[i].inlinks(); }
};

TabPages tablePageRowsForTabView(const std::string& tab, const CrawlDataView& v) {
  TabPages out;
  // A tab without a list of its own, an unknown one included, reads the internal pages; its tab
  // rule then narrows them. Only sitemaps leaves the pointer null and goes on to build a list.
  if (tab == "errors") out.shared = &v.Errors;
  else if (tab == "external") out.shared = &v.External;
  else if (tab == "titleDupes") out.shared = &v.TitleDupes;
  else if (tab == "descDupes") out.shared = &v.DescDupes;
  else if (tab != "sitemaps") out.shared = &v.Internal;
  if (out.shared) return out;
  for (size_t i = 0; i < v.Internal.size(); ++i) {
    if (v.Internal.page(i).InSitemap) out.own.push_back(v.Internal[i]);
  }
  // These rows are made up for the table, with the title and flag that the sitemaps rule accepts.
  // A URL that is also a crawled page in the sitemap appears twice, once from each loop.
  for (const std::string& u : v.SitemapURLs) {
    auto p = std::make_shared<PageResult>();
    p->URL = u;
    p->Status = 200;
    p->Title = "Sitemap";
    p->InSitemap = true;
    out.own.emplace_back(std::move(p), 0);
  }
  return out;
}

}  // namespace

void handleTablePageAPI(http::ResponseWriter& w, http::Request& r) {
  // The tab is compared as sent, before any defaults apply, because these tabs read other record
  // types than pages. The chains handler works out its kind from the request again.
  const std::string requested = r.query("tab");
  if (requested == "links") return handleLinksPageAPI(w, r);
  if (requested == "issues") return handleIssuesPageAPI(w, r);
  if (requested == "compare") return handleComparePageAPI(w, r);
  if (requested == "redirect-chains" || requested == "canonical-issues" || requested == "hreflang-issues" ||
      requested == "sitemap-issues") {
    return handleChainsPageAPI(w, r);
  }
  const TableQuery q = parseTableQuery(r);
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  // The pages may only borrow a list from the view, so v has to stay alive until the answer is
  // written.
  const TabPages pages = tablePageRowsForTabView(q.tab, *v);
  table::RecordRow<PageResult> row;
  auto load = [&](size_t i, table::RecordRow<PageResult>& rr) { rr.reset(pages.page(i), pages.inlinks(i)); };
  table::PageOutcome page;
  // Kept facts belong to a shared list, so they are leased just for that case. The sitemaps list
  // is built anew for this request, and its rows are all tested by reading them.
  if (pages.shared) {
    RowFactsCache::Lease facts = rowFactsCache().lease(*pages.shared);
    page = table::filterSortPage(q.tab, pages.size(), row, load, q, facts);
  } else {
    page = table::filterSortPage(q.tab, pages.size(), row, load, q);
  }
  writePagedAnswer(
      w, q.tab, page, q,
      [&](json::Writer& jw, uint32_t at) { json::writeLight(jw, pages.page(at), pages.inlinks(at)); }, kNoExtra);
}

void handleLinksPageAPI(http::ResponseWriter& w, http::Request& r) {
  const TableQuery q = parseTableQuery(r, "links");
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  const LinkList::View& links = v->Links;
  table::RecordRow<LinkRecord> row;
  // A single buffer for both the filter walk and the writing of the answer. Each read replaces its
  // content, so a row must be used before the next read.
  LinkRecord record;
  auto load = [&](size_t i, table::RecordRow<LinkRecord>& rr) {
    links.read(i, record);
    rr.reset(record);
  };
  // The link keys may decline a query by returning no value; the general pipeline then walks all
  // the links and produces the same kind of outcome.
  std::optional<table::PageOutcome> kept = linkTableKeys().page(links, q);
  const table::PageOutcome page = kept ? std::move(*kept) : table::filterSortPage(q.tab, links.size(), row, load, q);
  writePagedAnswer(
      w, q.tab, page, q,
      [&](json::Writer& jw, uint32_t at) {
        links.read(at, record);
        json::write(jw, record);
      },
      [](json::Writer& jw, std::string_view key, auto&& rows) {
        // The page's rows are written twice in this answer, under "links" and again under "rows",
        // and each pass reads the records afresh.
        if (key != "links") return;
        jw.key(key);
        rows();
      });
}

void handleIssuesPageAPI(http::ResponseWriter& w, http::Request& r) {
  const TableQuery q = parseTableQuery(r, "issues");
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  answerRecords(w, q.tab, v->Issues, q, kNoExtra);
}

void handleComparePageAPI(http::ResponseWriter& w, http::Request& r) {
  const TableQuery q = parseTableQuery(r, "compare");
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  const std::vector<CompareRow>& list = v->Compare.Rows;
  table::RecordRow<CompareRow> row;
  auto load = [&](size_t i, table::RecordRow<CompareRow>& rr) { rr.reset(list[i]); };
  const table::PageOutcome page = table::filterSortPage(q.tab, list.size(), row, load, q);
  writePagedAnswer(
      w, q.tab, page, q, [&](json::Writer& jw, uint32_t at) { json::write(jw, list[at]); },
      [&](json::Writer& jw, std::string_view key, auto&&) {
        if (key != "compare") return;
        // The report is copied because the view's own must keep its full row list. The copy's rows
        // are replaced by those of the page, so "compare" carries the report's other members with
        // the same rows, in the same order, as "rows".
        CompareReport shown = v->Compare;
        shown.Rows.clear();
        for (uint32_t at : page.positions) shown.Rows.push_back(list[at]);
        jw.key(key);
        json::write(jw, shown);
      });
}

void handleChainsPageAPI(http::ResponseWriter& w, http::Request& r) {
  // A non-blank type takes precedence over tab.
  std::string kind = utf8::trim(r.query("type"));
  if (kind.empty()) kind = utf8::trim(r.query("tab"));
  auto dropSuffix = [&](std::string_view suffix) {
    if (kind.size() >= suffix.size() && kind.ends_with(suffix)) kind.resize(kind.size() - suffix.size());
  };
  // Short and long names meet here: "hreflang-issues" becomes "hreflang" and "redirect-chains"
  // becomes "redirect".
  dropSuffix("-issues");
  dropSuffix("-chains");
  const TableQuery q = parseTableQuery(r, kind);
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  // The full name is passed on, not the shortened kind. It is echoed in the answer and has no tab
  // rule, so every issue row passes by default; plain "hreflang" would select the rule that
  // demands a non-empty hreflang field.
  if (kind == "hreflang") return answerRecords(w, "hreflang-issues", v->HreflangIssues, q, kNoExtra);
  if (kind == "redirect") return answerRecords(w, "redirect-chains", v->RedirectIssues, q, kNoExtra);
  if (kind == "canonical") return answerRecords(w, "canonical-issues", v->CanonicalIssues, q, kNoExtra);
  if (kind == "sitemap") return answerRecords(w, "sitemap-issues", v->SitemapIssues, q, kNoExtra);
  // An unrecognised kind still gets a complete answer, with no rows, a total of 0 and the
  // shortened name as its tab.
  answerRecords(w, kind, std::vector<RedirectIssue>{}, q, kNoExtra);
}

}  // namespace zv
