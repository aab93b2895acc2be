#pragma once
// The crawl's calls into the steps that live beside the crawl run: the headless-render
// controller, the site probes, the text-uniqueness service and the background PageSpeed run.
// Each is reached through one named entry here, so the crawl run does not depend on how they
// are built. Until a step is installed its entry does what the step does when it has nothing to
// do: no renders were made, no probe fields, a uniqueness check that reports it is unavailable,
// and PageSpeed marked as skipped.

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "crawler/http_client.h"
#include "crawler/outbound_guard.h"
#include "crawler/render_outcome.h"
#include "crawler/scrape.h"
#include "state/types.h"

namespace zv {

struct CrawlServices {
  // The page fetch of the workers and of the re-check (scrapePage with the rendering step when
  // not set).
  std::function<ScrapeResult(const std::string& url, const std::string& scopeURL, const HTTPClient& client,
                             const CrawlOptions& options)>
      pageFetch;
  // The status check of an outside link (checkURLStatus when not set).
  std::function<URLStatus(const std::string& url, const HTTPClient& client)> checkOutsideLink;

  // A fresh render controller for a new crawl.
  std::function<void()> resetRenderController;
  // The render outcomes of the current crawl.
  std::function<std::vector<RenderOutcome>()> renderOutcomeSnapshot;
  // Site probes into a private copy of the site information (DNS, TLS, geolocation, domain
  // age, favicon; PageSpeed when the key is not the skip sentinel).
  std::function<void(const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                     const std::string& pageSpeedKey)>
      gatherTechInfo;
  // Text uniqueness of the site: the percentage, or an error.
  std::function<Result<double>(const std::string& baseURL, const std::string& key, const HTTPClient& client)>
      checkContentWatchURL;
  // Starts the background PageSpeed run and returns at once.
  std::function<void(const std::string& baseURL, const std::string& key)> runPageSpeedAsync;
};

// The process-wide entries; steps install theirs at start-up.
CrawlServices& crawlServices();

// The PageSpeed key that tells the site probes to leave PageSpeed out.
inline constexpr const char* kSkipPageSpeedKey = "__kestrum_skip_pagespeed__";

}  // namespace zv

namespace zv {

// The end-of-crawl pass's PageSpeed step: the installed background run (which marks PageSpeed
// as skipped itself when there is no key), or, without one, PageSpeed marked as skipped at once.
void runPageSpeed(const std::string& baseURL, const std::string& key);

// The page fetch and outside-link check through their entries.
ScrapeResult fetchCrawlPage(const std::string& url, const std::string& scopeURL, const HTTPClient& client,
                            const CrawlOptions& options);
URLStatus checkOutsideLink(const std::string& url, const HTTPClient& client);

}  // namespace zv
