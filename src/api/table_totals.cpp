// The row totals of every tab over a whole crawl data view.

#include "api/crawl_view.h"
#include "api/row_facts_cache.h"
#include "api/table_filters.h"
#include "api/table_rows.h"

namespace zv {

namespace {

// The tabs of page rows whose totals count the pages their default lets pass.
constexpr std::string_view kPageTabs[] = {
    "response", "security",  "titles",     "descriptions", "keywords", "h1",         "h2",
    "content",  "images",    "canonicals", "pagination",   "directives", "hreflang", "javascript",
    "amp",      "structured", "sitemaps",  "mobile",       "custom",   "url"};

}  // namespace

// The totals taken from sizes are present even at 0, but a page tab appears only when at least one
// page passes, so a reader must take a missing page tab as 0.
std::map<std::string, int64_t> tableTotalsForView(const CrawlDataView& v) {
  std::map<std::string, int64_t> out;
  out["internal"] = static_cast<int64_t>(v.Internal.size());
  out["errors"] = static_cast<int64_t>(v.Errors.size());
  out["titleDupes"] = static_cast<int64_t>(v.TitleDupes.size());
  out["descDupes"] = static_cast<int64_t>(v.DescDupes.size());
  out["external"] = static_cast<int64_t>(v.External.size());
  out["links"] = static_cast<int64_t>(v.Links.size());
  out["issues"] = static_cast<int64_t>(v.Issues.size());
  out["compare"] = static_cast<int64_t>(v.Compare.Rows.size());
  out["redirect-chains"] = static_cast<int64_t>(v.RedirectIssues.size());
  out["canonical-issues"] = static_cast<int64_t>(v.CanonicalIssues.size());
  out["hreflang-issues"] = static_cast<int64_t>(v.HreflangIssues.size());
  out["sitemap-issues"] = static_cast<int64_t>(v.SitemapIssues.size());

  // counts, rules and kPageTabs share the index t. Each tab name is turned into its rule once
  // here, not again for every page.
  int64_t counts[std::size(kPageTabs)] = {};
  table::TabRule rules[std::size(kPageTabs)];
  for (size_t t = 0; t < std::size(kPageTabs); ++t) rules[t] = table::tabRuleOf(kPageTabs[t]);
  table::RecordRow<PageResult> row;
  RowFactsCache::Lease facts = rowFactsCache().lease(v.Internal);
  for (size_t i = 0; i < v.Internal.size(); ++i) {
    // Only the tab part is asked for, since the grams would need every text of the page read. A
    // null answer leads to the slower path below, which tests the rules on the page itself.
    if (const table::RowFacts* f = facts(i, table::kTabFacts)) {
      for (size_t t = 0; t < std::size(kPageTabs); ++t) counts[t] += f->passesTabRule(rules[t]);
      continue;
    }
    row.reset(v.Internal.page(i), v.Internal.inlinks(i));
    for (size_t t = 0; t < std::size(kPageTabs); ++t) {
      // Every is let through without a test, just as passesTabRule does, so both paths count a
      // page alike.
      if (rules[t] == table::TabRule::Every || table::matchesTabRule(rules[t], row)) ++counts[t];
    }
  }
  for (size_t t = 0; t < std::size(kPageTabs); ++t) {
    if (counts[t] > 0) out[std::string(kPageTabs[t])] = counts[t];
  }
  return out;
}

// Tests a single page with its own Inlinks, whereas the totals above use the count the view gives
// for that page.
bool matchInternalTab(std::string_view tab, const PageResult& page) {
  table::RecordRow<PageResult> row;
  row.reset(page, page.Inlinks);
  return table::matchesTabDefault(tab, row);
}

}  // namespace zv
