// Crawls a generated loopback site and prints pages per second, the peak resident memory per
// crawled page and the time of the end-of-crawl pass.
//
//   crawl_bench [pages=5000] [page_bytes=20000] [workers=20]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "crawler/crawler.h"
#include "platform/heap_setup.h"
#include "state/events.h"
#include "state/state.h"
#include "support/crawl_site.h"

using namespace zv;
using Clock = std::chrono::steady_clock;

namespace {

long currentRSSKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

long peakRSSKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void resetPeakRSS() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

}  // namespace

int main(int argc, char** argv) {
  // The heap set up as the application sets it up.
  platform::startWithHugePageHeap(argv);
  int pages = argc > 1 ? std::atoi(argv[1]) : 5000;
  int pageBytes = argc > 2 ? std::atoi(argv[2]) : 20000;
  int workers = argc > 3 ? std::atoi(argv[3]) : 20;

  test::GeneratedSite site(pages, pageBytes);
  site.start();

  auto events = std::make_shared<EventClient>(1 << 20);
  appState().addSSEClient(events);

  CrawlParams p;
  p.URL = site.url("/");
  p.Workers = workers;
  p.MaxPages = pages;
  p.CrawlOutsideStartFolder = true;

  const std::string loadBefore = loadAverage();
  resetPeakRSS();
  long baseRSS = currentRSSKB();
  if (!claimCrawlStart()) return 1;
  auto t0 = Clock::now();
  Clock::time_point lastPage{}, done{};
  long rssAtLastPage = 0;
  std::thread watcher([&] {
    for (;;) {
      auto f = events->pop(std::chrono::milliseconds(200));
      if (!f) continue;
      const std::string& frame = **f;
      if (frame.rfind("event: status", 0) == 0 && frame.find("\"total\":" + std::to_string(pages)) != std::string::npos &&
          lastPage == Clock::time_point{}) {
        lastPage = Clock::now();
        rssAtLastPage = currentRSSKB();
      }
      if (frame.rfind("event: done", 0) == 0) {
        done = Clock::now();
        return;
      }
    }
  });
  runClaimedCrawl(p);
  auto t1 = Clock::now();
  long rssAtEnd = currentRSSKB();
  watcher.join();
  long peak = peakRSSKB();

  size_t crawled = static_cast<size_t>(appState().counts().internal);
  if (lastPage == Clock::time_point{}) lastPage = done;
  double crawlSec = std::chrono::duration<double>(lastPage - t0).count();
  double passSec = std::chrono::duration<double>(done - lastPage).count();
  std::printf("pages crawled:          %zu (site of %d pages, %d bytes each, %d workers)\n", crawled, pages,
              pageBytes, workers);
  std::printf("HTML served:            %.1f MB\n", site.servedBytes() / 1e6);
  std::printf("crawl rate:             %.0f pages/s (%.2f s to the last page)\n", crawled / crawlSec, crawlSec);
  std::printf("end-of-crawl pass:      %.3f s\n", passSec);
  std::printf("whole run:              %.2f s\n", std::chrono::duration<double>(t1 - t0).count());
  std::printf("RSS after the last page:  %.1f MB beyond start\n", (rssAtLastPage - baseRSS) / 1024.0);
  std::printf("RSS after the run:      %.1f MB beyond start\n", (rssAtEnd - baseRSS) / 1024.0);
  std::printf("peak RSS beyond start:  %.1f MB (%.1f KB per page)\n", (peak - baseRSS) / 1024.0,
              crawled ? static_cast<double>(peak - baseRSS) / static_cast<double>(crawled) : 0.0);
  std::printf("load average:           %s before, %s after\n", loadBefore.c_str(), loadAverage().c_str());
  return 0;
}
