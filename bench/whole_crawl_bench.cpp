// The whole crawl as a user runs it: the crawl start request with the settings the interface sends
// by default goes through the application's route table, and the progress route is polled until
// it says done. Prints pages per second for the whole crawl and for the fetch phase, the
// end-of-crawl pass and, timed again on the crawl's own data afterwards, its two largest steps
// (the enrichment and the history snapshot), the peak resident memory per page and the CPU time
// per page.
//
//   whole_crawl_bench [pages=5000] [page_bytes=20000] [key=value ...]
//
// Each key=value replaces one setting of the interface's defaults (the value read as JSON, else
// as text), to see what a setting costs: whole_crawl_bench 5000 20000 storeImages=false
//
// The site is the one of crawl_bench, served by a child process so that the figures are the
// crawler's alone. Its outside links are checked as the interface asks, through the outbound
// guard, whose address lookup answers at once that no such host exists: nothing leaves the
// machine. The site probes are not installed (no outside service is reached).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/enrich.h"
#include "analysis/state_builders.h"
#include "api/api.h"
#include "base/json.h"
#include "crawler/crawl_services.h"
#include "crawler/outbound_guard.h"
#include "platform/http.h"
#include "state/events.h"
#include "state/paths.h"
#include "state/state.h"
#include "storage/crawl_history.h"
#include "storage/history_store.h"
#include "support/bench_site.h"
#include "support/process_figures.h"
#include "support/route_call.h"

using namespace zv;
using Steady = std::chrono::steady_clock;

namespace {

// The body the crawl settings form sends when the user has changed nothing but the address.
nlohmann::json interfaceDefaults(const std::string& url) {
  return {
      {"url", url},
      {"listMode", false},
      {"urlList", ""},
      {"maxPages", 0},
      {"maxDepth", 0},
      {"workers", 20},
      {"useSitemap", true},
      {"collectExt", true},
      {"uniqueChecked", false},
      {"uniquePercent", 0},
      {"contentWatchKey", ""},
      {"pageSpeedKey", ""},
      {"customSearch", ""},
      {"customExtract", ""},
      {"includePattern", ""},
      {"excludePattern", ""},
      {"userAgent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36"},
      {"customHeaders", ""},
      {"timeoutSec", 10},
      {"crawlDelayMs", 0},
      {"crawlOutsideStartFolder", false},
      {"crawlAllSubdomains", false},
      {"ignoreUrlParams", false},
      {"removeUrlParams", ""},
      {"ignoreFragments", true},
      {"respectRobots", true},
      {"crawlImages", true},
      {"crawlCss", true},
      {"crawlJs", true},
      {"crawlPdf", false},
      {"userAgentPreset", "default"},
      {"storeImages", true},
      {"storeCss", true},
      {"storeJs", true},
      {"storeHtml", false},
      {"renderJs", false},
      {"renderShots", false},
  };
}

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// The moments the crawl's status events reported each page total, for the end of the fetch phase.
class StatusTimes {
 public:
  void watch(std::shared_ptr<EventClient> events) {
    thread_ = std::thread([this, events] {
      for (;;) {
        auto f = events->pop(std::chrono::milliseconds(100));
        if (!f) {
          if (finished_) return;
          continue;
        }
        const std::string& frame = **f;
        if (frame.rfind("event: done", 0) == 0) return;
        if (frame.rfind("event: status", 0) != 0) continue;
        const size_t data = frame.find("data: ");
        nlohmann::json j;
        if (data == std::string::npos || json::parseJSON(std::string_view(frame).substr(data + 6), j)) continue;
        if (!j.is_object() || !j.contains("total") || !j["total"].is_number_integer()) continue;
        std::lock_guard<std::mutex> lk(mu_);
        seen_.push_back({Steady::now(), j["total"].get<int64_t>(), test::currentRSSKB()});
      }
    });
  }
  void finish() {
    finished_ = true;
    if (thread_.joinable()) thread_.join();
  }
  struct Seen {
    Steady::time_point at;
    int64_t total = 0;
    long rssKB = 0;  // resident memory when the status came
  };
  // The first status that reported `total` pages; `fallback` (at the given time) when none did.
  Seen firstWith(int64_t total, Seen fallback) {
    std::lock_guard<std::mutex> lk(mu_);
    for (const Seen& s : seen_)
      if (s.total >= total) return s;
    return fallback;
  }

 private:
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  registerAnalysisBuilders();
  const int pages = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int pageBytes = argc > 2 ? std::atoi(argv[2]) : 20000;

  // First, before anything starts a thread that a fork would leave behind.
  test::BenchSite site(pages, pageBytes, /*inChild=*/true);
  const http::Handler table = buildDesktopHandler();
  crawlServices().checkOutsideLink = [](const std::string& url, const HTTPClient& client) {
    return checkURLStatusWithLookup(url, client, [](const std::string&, const std::string& host) {
      return Result<std::vector<IPAddr>>(Error::New("lookup " + host + ": no such host"));
    });
  };

  auto events = std::make_shared<EventClient>(1 << 20);
  appState().addSSEClient(events);
  StatusTimes statuses;
  statuses.watch(events);

  const std::string loadBefore = test::loadAverage();
  test::resetPeakRSS();
  const long baseRSS = test::currentRSSKB();
  const double cpu0 = test::cpuSeconds();
  const auto t0 = Steady::now();
  nlohmann::json body = interfaceDefaults(site.url());
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    nlohmann::json value;
    if (json::parseJSON(arg.substr(eq + 1), value)) value = arg.substr(eq + 1);
    body[arg.substr(0, eq)] = value;
  }
  test::RouteAnswer start = test::callRoute(table, "POST", "/api/start", body.dump());
  if (start.status != 200) {
    std::fprintf(stderr, "start answered %d: %s", start.status, start.body.c_str());
    return 1;
  }
  nlohmann::json progress;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    test::RouteAnswer p = test::callRoute(table, "GET", "/api/progress");
    if (json::parseJSON(p.body, progress) || !progress.is_object()) continue;
    if (progress.value("done", false) && !progress.value("crawling", true)) break;
  }
  const auto t1 = Steady::now();
  const double cpu1 = test::cpuSeconds();
  const long peak = test::peakRSSKB();
  statuses.finish();

  const int64_t crawled = appState().counts().internal;
  const StatusTimes::Seen lastPage = statuses.firstWith(crawled, {t1, crawled, 0});
  const auto fetched = lastPage.at;
  const std::string crawlID = progress.value("crawlID", std::string());

  // The pass's two largest steps, again on the crawl's own data.
  const auto e0 = Steady::now();
  {
    std::vector<std::string> sitemapURLs =
        appState().read([](const AppState::Fields& f) { return f.report.SitemapURLs; });
    EnrichedCrawlList enriched = enrichCrawlDataFromList(appState().snapInternalForEnrichment(),
                                                         appState().snapExternal(), appState().linksView(),
                                                         sitemapURLs);
    (void)enriched;
  }
  const auto e1 = Steady::now();
  const std::string historyDir = std::filesystem::temp_directory_path() / "zv_whole_crawl_bench_history";
  std::filesystem::remove_all(historyDir);
  historyStore store{historyDir, nullptr, nullptr};
  beginCrawlHistoryIn(store, site.url());
  const auto h0 = Steady::now();
  Result<HistorySummary> snapshot = finishCrawlHistoryIn(store, false);
  const auto h1 = Steady::now();
  uintmax_t snapshotBytes = 0;
  if (!snapshot.err) {
    std::error_code ec;
    snapshotBytes = std::filesystem::file_size(historyDir + "/" + snapshot.value.CrawlID + ".kscrawl.json", ec);
  }
  std::filesystem::remove_all(historyDir);
  if (!crawlID.empty()) std::filesystem::remove(auditsDir() + "/" + crawlID + ".kscrawl.json");

  const double whole = seconds(t1 - t0);
  const double fetch = seconds(fetched - t0);
  const double n = crawled > 0 ? static_cast<double>(crawled) : 1.0;
  std::printf("pages crawled:          %lld (site of %d pages, %d bytes each, the interface's settings)\n",
              static_cast<long long>(crawled), pages, pageBytes);
  std::printf("HTML served:            %.1f MB\n", static_cast<double>(site.servedBytes()) / 1e6);
  std::printf("whole crawl:            %.0f pages/s (%.2f s from the start request to done)\n", n / whole, whole);
  std::printf("fetch phase:            %.0f pages/s (%.2f s to the last page)\n", n / fetch, fetch);
  std::printf("end-of-crawl pass:      %.3f s\n", seconds(t1 - fetched));
  std::printf("  enrichment, again:    %.3f s\n", seconds(e1 - e0));
  std::printf("  history snapshot, again: %.3f s (%.1f MB%s)\n", seconds(h1 - h0),
              static_cast<double>(snapshotBytes) / 1e6, snapshot.err ? ", failed" : "");
  std::printf("RSS at the last page:   %.1f MB beyond start\n", (lastPage.rssKB - baseRSS) / 1024.0);
  std::printf("peak RSS beyond start:  %.1f MB (%.1f KB per page)\n", (peak - baseRSS) / 1024.0,
              static_cast<double>(peak - baseRSS) / n);
  std::printf("CPU:                    %.2f s (%.2f ms per page)\n", cpu1 - cpu0, (cpu1 - cpu0) * 1000.0 / n);
  std::printf("load average:           %s before, %s after\n", loadBefore.c_str(), test::loadAverage().c_str());
  return 0;
}
