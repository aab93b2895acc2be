/*
 * Fetches again the stored pages whose status is 0 and puts the results back into the application
 * state. A snapshot of the rows is taken, the chosen rows are overwritten one by one in a private
 * copy, and then the whole copy is enriched and stored. Link records are updated during the
 * enrichment, rows and issue tables follow, and the issue rebuild comes last so that it starts
 * from the new data.
 */
#include <algorithm>
#include <atomic>
#include <mutex>

#include "analysis/enrich.h"
#include "analysis/issues_library.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/crawl_services.h"
#include "crawler/crawler.h"
#include "crawler/crawler_busy.h"
#include "crawler/http_client.h"
#include "crawler/scrape.h"
#include "state/state.h"

namespace zv {

namespace {

// With 450 rows at status 0, one call takes the first 300 in row order and leaves the other 150 as
// they are.
constexpr size_t kMaxRecheck = 300;

nlohmann::json failure(const char* text) { return {{"ok", false}, {"error", text}}; }

}  // namespace

// "checked" counts the selected rows and "updated" only the replaced ones: 10 selected with 3
// fetches giving nothing returns 10 and 7.
nlohmann::json recrawlZeroPages() {
  AppState& state = appState();
  RecheckSlot slot;
  if (!slot.acquired()) return failure("already crawling");

  auto [baseURL, rows] = state.read([](const AppState::Fields& f) {
    return std::pair<std::string, std::vector<SharedPage>>(f.baseURL, f.internal.toVector());
  });
  if (baseURL.empty() || rows.empty()) return failure("no data");

  std::vector<size_t> selected;
  // Positions are kept instead of rows because the copy made below has the same order, so one
  // index fits both.
  for (size_t i = 0; i < rows.size() && selected.size() < kMaxRecheck; ++i) {
    if (rows[i]->Status == 0 && !utf8::isBlank(rows[i]->URL)) selected.push_back(i);
  }
  if (selected.empty()) return {{"ok", true}, {"checked", 0}, {"updated", 0}};

  HTTPClient client = buildClient(8);
  client.settings.timeout = std::chrono::seconds(15);
  state.addLog(strf("Recrawl 0: перепроверяю %zu URL", selected.size()));

  CrawlOptions opts;
  opts.StoreImages = opts.StoreCSS = opts.StoreJS = true;

  std::vector<PageResult> copy;
  copy.reserve(rows.size());
  // The snapshot holds shared rows, so each is copied by value before anything is changed.
  for (const SharedPage& r : rows) copy.push_back(*r);

  int64_t updated = 0;
  for (size_t i : selected) {
    const PageResult& old = copy[i];
    PageResult fresh;
    try {
      fresh = fetchCrawlPage(old.URL, baseURL, client, opts).row;
    } catch (const std::exception& e) {
      // A throwing fetch costs only its own row, which keeps its old content.
      continue;
    }
    if (fresh.URL.empty()) fresh.URL = old.URL;
    // Status 0 alone does not discard a result: one that brought a title, description or content
    // type still replaces the old row.
    if (fresh.Status == 0 && fresh.Title.empty() && fresh.Desc.empty() && fresh.ContentType.empty()) continue;
    copy[i] = std::move(fresh);
    ++updated;
  }

  std::vector<PageResult> external = state.snapExternal();
  std::vector<std::string> sitemapURLs = state.read([](const AppState::Fields& f) { return f.report.SitemapURLs; });
  // The link records are enriched where they are stored (no second list of them).
  EnrichedCrawlPages enriched = enrichCrawlDataUpdatingList(
      std::move(copy), external, state.linksView(), sitemapURLs,
      [&](LinkList::View viewed, LinkList texts, const LinkRecordUpdate& update) {
        state.updateLinks(std::move(viewed), std::move(texts), update);
      });
  state.replaceInternalRows(enriched.Internal);
  state.replaceIssueTables(std::move(enriched.RedirectIssues), std::move(enriched.CanonicalIssues),
                           std::move(enriched.HreflangIssues), std::move(enriched.SitemapIssues));
  rebuildIssuesFromState();

  state.addLog(strf("Recrawl 0: обновлено %lld из %zu", static_cast<long long>(updated), selected.size()));
  return {{"ok", true}, {"checked", static_cast<int64_t>(selected.size())}, {"updated", updated}};
}

}  // namespace zv
