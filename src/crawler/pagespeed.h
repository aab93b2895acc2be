#pragma once
// PageSpeed scores of the crawled site: one call of the PageSpeed Insights service per
// strategy, the step of the site probes that runs both strategies, and the background run
// that stores the result in the application state while its audit is still the current one.

#include <string>

#include "state/types.h"

namespace zv {

// One call for one strategy ("mobile" or "desktop"), retried once after 900 ms on a transport
// error, a 5xx or a 429. The scores go to the desktop-named fields and the screenshot to
// Screenshot whatever the strategy; a failure is the text in PSError (never with the key).
SiteInfo fetchPageSpeedInfo(const std::string& pageURL, const std::string& key, const std::string& strategy);

// Both strategies at once, combined into info (the mobile run's values in the mobile fields).
void pageSpeedStep(const std::string& pageURL, const std::string& key, SiteInfo& info);

// Copies the PageSpeed fields (screenshots, the eight scores, the six metric texts, PSError and
// PSStatus), empty values included, and nothing else.
void mergePageSpeedFields(SiteInfo& target, const SiteInfo& source);

// Marks PageSpeed of the current audit as skipped (no key), with its log line and event.
void markPageSpeedSkipped();

// Starts the background run and returns at once; without a key, PageSpeed is marked skipped.
void runPageSpeedAsync(const std::string& baseURL, const std::string& key);

// Blocks until no background run is left (tests and orderly shutdown).
void waitForPageSpeedRuns();

}  // namespace zv
