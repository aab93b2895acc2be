// Crawls a generated loopback site and prints pages per second, the peak resident memory per
// crawled page and the time of the end-of-crawl pass.
//
//   crawl_bench [pages=5000] [page_bytes=20000] [workers=20] [site=child|same]
//
// The site is served by a child process (forked before any thread starts), so that its server
// threads' stacks and heap do not count in the figures, which are the crawler's alone; with
// "same" it is served by this process, as a crawl test serves it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "analysis/state_builders.h"
#include "crawler/crawler.h"
#include "state/events.h"
#include "state/paths.h"
#include "state/state.h"
#include "storage/crawl_history.h"
#include "support/bench_site.h"
#include "support/process_figures.h"

using namespace zv;
using Steady = std::chrono::steady_clock;

int main(int argc, char** argv) {
  // The start-up registrations as the application makes them.
  registerAnalysisBuilders();
  int pages = argc > 1 ? std::atoi(argv[1]) : 5000;
  int pageBytes = argc > 2 ? std::atoi(argv[2]) : 20000;
  int workers = argc > 3 ? std::atoi(argv[3]) : 20;
  const bool siteInChild = !(argc > 4 && std::string(argv[4]) == "same");

  // First, before anything starts a thread that a fork would leave behind.
  test::BenchSite site(pages, pageBytes, siteInChild);

  auto events = std::make_shared<EventClient>(1 << 20);
  appState().addSSEClient(events);

  CrawlParams p;
  p.URL = site.url();
  p.Workers = workers;
  p.MaxPages = pages;
  p.CrawlOutsideStartFolder = true;

  const std::string loadBefore = test::loadAverage();
  test::resetPeakRSS();
  long baseRSS = test::currentRSSKB();
  if (!claimCrawlStart()) return 1;
  auto t0 = Steady::now();
  Steady::time_point lastPage{}, done{};
  long rssAtLastPage = 0;
  std::thread watcher([&] {
    for (;;) {
      auto f = events->pop(std::chrono::milliseconds(200));
      if (!f) continue;
      const std::string& frame = **f;
      if (frame.rfind("event: status", 0) == 0 && frame.find("\"total\":" + std::to_string(pages)) != std::string::npos &&
          lastPage == Steady::time_point{}) {
        lastPage = Steady::now();
        rssAtLastPage = test::currentRSSKB();
      }
      if (frame.rfind("event: done", 0) == 0) {
        done = Steady::now();
        return;
      }
    }
  });
  runClaimedCrawl(p);
  auto t1 = Steady::now();
  long rssAtEnd = test::currentRSSKB();
  watcher.join();
  long peak = test::peakRSSKB();

  size_t crawled = static_cast<size_t>(appState().counts().internal);
  // The crawl's history snapshot is no figure of the benchmark: it goes again.
  const std::string crawlID = currentCrawlHistoryID();
  if (!crawlID.empty()) std::filesystem::remove(auditsDir() + "/" + crawlID + ".kscrawl.json");
  if (lastPage == Steady::time_point{}) lastPage = done;
  double crawlSec = std::chrono::duration<double>(lastPage - t0).count();
  double passSec = std::chrono::duration<double>(done - lastPage).count();
  std::printf("pages crawled:          %zu (site of %d pages, %d bytes each, %d workers)\n", crawled, pages,
              pageBytes, workers);
  std::printf("HTML served:            %.1f MB\n", static_cast<double>(site.servedBytes()) / 1e6);
  std::printf("crawl rate:             %.0f pages/s (%.2f s to the last page)\n", crawled / crawlSec, crawlSec);
  std::printf("end-of-crawl pass:      %.3f s\n", passSec);
  std::printf("whole run:              %.2f s\n", std::chrono::duration<double>(t1 - t0).count());
  std::printf("RSS after the last page:  %.1f MB beyond start\n", (rssAtLastPage - baseRSS) / 1024.0);
  std::printf("RSS after the run:      %.1f MB beyond start\n", (rssAtEnd - baseRSS) / 1024.0);
  std::printf("peak RSS beyond start:  %.1f MB (%.1f KB per page)\n", (peak - baseRSS) / 1024.0,
              crawled ? static_cast<double>(peak - baseRSS) / static_cast<double>(crawled) : 0.0);
  std::printf("fixture site:           %s\n", site.inChild() ? "served by a child process, not counted"
                                                             : "served by this process, counted");
  std::printf("load average:           %s before, %s after\n", loadBefore.c_str(), test::loadAverage().c_str());
  return 0;
}
