#pragma once
// One crawl at a time: the claim of a run, the run itself (setup, coordinator and workers, the
// end-of-crawl pass) and the re-check of pages that never answered.
//
// A crawl and a re-check share one busy slot: a crawl is not claimed while a re-check runs and
// a re-check does not begin while a crawl runs, so the re-check's final store can never replace
// the rows of a newer crawl.

#include <nlohmann/json.hpp>

#include "state/types.h"

namespace zv {

// True when the caller now owns the crawl and must call runClaimedCrawl.
bool claimCrawlStart();

// Runs the claimed crawl to its end on the calling task. Returns after the end-of-crawl pass,
// with the running flag cleared, whatever happened on the way.
void runClaimedCrawl(CrawlParams params);

// Fetches up to 300 pages of the current crawl that gave no answer again and re-runs the
// analysis; the answer map of the local API.
nlohmann::json recrawlZeroPages();

}  // namespace zv
