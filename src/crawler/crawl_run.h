#pragma once
// The state of one crawl run, shared by its setup, its coordinator and workers and its
// end-of-crawl pass. Internal to the crawler.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/stop_signal.h"
#include "crawler/crawl_settings.h"
#include "crawler/http_client.h"
#include "state/types.h"

namespace zv {

struct CrawlRunState {
  CrawlParams params;       // as received
  CrawlLimits limits;
  CrawlStart start;
  CrawlOptions options;     // Stop set after the reset
  StopView stop;
  SitemapDiscoveryMetadata discovery;  // empty unless sitemaps were read
  bool startExtrasStored = false;      // this crawl stored its start page's side data
  // The side data of the first row stored, which stands for the home page when no row has the
  // base address ("/docs/index.html" as the start) or the base row has no title.
  std::string firstRowURL;
  std::shared_ptr<const PageExtras> firstRowExtras;
  bool firstRowSeen = false;
};

// Steps that run last-in-first-out on every way out of a run, an exception included.
class ClosingSteps {
 public:
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Runs every registered step, newest first; a step that throws does not keep the older ones
  // from running.
  void runAll();
  ~ClosingSteps() { runAll(); }

 private:
  std::vector<std::function<void()>> steps_;
};

// The end-of-crawl pass over what the run stored.
void runEndOfCrawlPass(CrawlRunState& run);

}  // namespace zv
