#include "crawler/crawl_services.h"

#include "analysis/issues_library.h"
#include "base/utf8.h"
#include "crawler/render_step.h"
#include "state/state.h"

namespace zv {

CrawlServices& crawlServices() {
  static CrawlServices services;
  return services;
}

ScrapeResult fetchCrawlPage(const std::string& url, const std::string& scopeURL, const HTTPClient& client,
                            const CrawlOptions& options) {
  if (auto& f = crawlServices().pageFetch) return f(url, scopeURL, client, options);
  return scrapePage(url, scopeURL, client, options, renderPageStep);
}

URLStatus checkOutsideLink(const std::string& url, const HTTPClient& client) {
  if (auto& f = crawlServices().checkOutsideLink) return f(url, client);
  return checkURLStatus(url, client);
}

void runPageSpeed(const std::string& baseURL, const std::string& key) {
  std::string base = utf8::trim(baseURL);
  if (base.empty()) return;
  auto& run = crawlServices().runPageSpeedAsync;
  if (run && !utf8::isBlank(key)) {
    run(base, key);
    return;
  }
  AppState& state = appState();
  state.write([](AppState::Fields& f) {
    f.siteInfo.PSStatus = "skipped";
    f.siteInfo.PSError.clear();
    if (f.reportPresent()) f.report.SiteInfo = f.siteInfo;
  });
  rebuildIssuesFromState();
  state.addLog("PageSpeed: пропущен — API ключ не указан");
  state.broadcast("pagespeed", {{"status", "skipped"}});
}

}  // namespace zv
