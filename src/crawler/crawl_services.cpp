/*
 * Routes page fetches, outside link checks and PageSpeed runs through replaceable functions held
 * in one shared object, and falls back to the built-in behaviour where none is set.
 */
#include "crawler/crawl_services.h"

#include "base/utf8.h"
#include "crawler/render_step.h"
#include "state/state.h"
#include "crawler/pagespeed.h"

namespace zv {

// Created at the first call and shared by all callers, so a function set here applies to the whole
// process.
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
  if (auto& run = crawlServices().runPageSpeedAsync) {
    run(baseURL, key);
    return;
  }
  // Without a runner nothing is measured: key goes unused, and the run is marked as skipped unless
  // the address is blank.
  if (utf8::isBlank(baseURL)) return;
  markPageSpeedSkipped();
}

}  // namespace zv
