/*
 * Fills three entries of the table behind crawlServices() with capture-free lambdas that forward
 * their arguments, so it has to run before a crawl calls those entries.
 */
#include "crawler/site_fact_services.h"

#include "crawler/crawl_services.h"
#include "crawler/pagespeed.h"
#include "crawler/site_probes.h"
#include "crawler/uniqueness.h"

namespace zv {

void installSiteFactServices() {
  // Held by reference: a copy would leave the crawl's own table unchanged.
  CrawlServices& s = crawlServices();
  s.gatherTechInfo = [](const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                        const std::string& pageSpeedKey) { gatherTechInfo(baseURL, client, info, pageSpeedKey); };
  s.checkContentWatchURL = [](const std::string& baseURL, const std::string& key, const HTTPClient& client) {
    return checkContentWatchURL(baseURL, key, client);
  };
  s.runPageSpeedAsync = [](const std::string& baseURL, const std::string& key) { runPageSpeedAsync(baseURL, key); };
}

}  // namespace zv
