// A stored crawl of the shared bench site (100,000 pages, 4.9 million link records) as a user
// meets it, each request through the route table as the page sends it:
//   the History screen, first and repeated              (targets 5 s and 1 s)
//   opening the crawl from History (the light report)   (target 10 s, peak 1.2 x the crawl's)
//   the internal tab searched                           (target 0.15 s)
//   the links tab searched and sorted                   (targets 0.3 s and 0.5 s; first 3 s)
// and the same internal and links tabs of the crawl loaded as the current one. Each step prints its time and
// the peak resident memory during it.
//
//   ZV_STORED_SNAPSHOT=/tmp/stored-100k/audits/<crawl id>.kscrawl.json build/bench/stored_crawl_bench
//
// The snapshot (of `PAGES=100000 ../shared/bench/crawl-vs-wget2.sh`) is hard-linked into the
// program's audits folder for the run and unlinked at the end. ZV_STORED_HISTORY_ONLY=1 stops
// after the History screen; ZV_STORED_LIVE=1 adds the crawl loaded as the current one;
// ZV_STORED_EXPORT=1 adds the workbook export job of the stored crawl (the workbook is removed).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "analysis/state_builders.h"
#include "base/json.h"
#include "state/paths.h"
#include "support/process_figures.h"
#include "support/route_call.h"

using namespace zv;

namespace {

struct Step {
  double seconds = 0;
  long peakMB = 0;
  int status = 0;
  size_t bytes = 0;
};

Step timed(const std::string& target) {
  test::resetPeakRSS();
  const auto t0 = std::chrono::steady_clock::now();
  test::RouteAnswer a = test::callRoute("GET", target);
  Step s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.peakMB = test::peakRSSKB() / 1024;
  s.status = a.status;
  s.bytes = a.body.size();
  if (a.status != 200) std::fprintf(stderr, "%s: %d %s\n", target.c_str(), a.status, a.body.substr(0, 300).c_str());
  return s;
}

void print(const char* what, const Step& s) {
  std::printf("%-44s %9.3f s  peak %6ld MB  rss %6ld MB  (status %d, %zu bytes)\n", what, s.seconds, s.peakMB,
              test::currentRSSKB() / 1024, s.status, s.bytes);
  std::fflush(stdout);
}

// The first request of a view, then the mean of three more.
void firstAndRepeated(const char* what, const std::string& target) {
  print((std::string(what) + ", first").c_str(), timed(target));
  Step sum;
  for (int i = 0; i < 3; ++i) {
    Step s = timed(target);
    sum.seconds += s.seconds / 3;
    sum.peakMB = std::max(sum.peakMB, s.peakMB);
    sum.status = s.status;
    sum.bytes = s.bytes;
  }
  print((std::string(what) + ", repeated").c_str(), sum);
}

}  // namespace

int main() {
  registerAnalysisBuilders();
  const char* snapshot = std::getenv("ZV_STORED_SNAPSHOT");
  if (!snapshot || !*snapshot) {
    std::fprintf(stderr, "set ZV_STORED_SNAPSHOT to a history snapshot of the 100,000-page bench site\n");
    return 2;
  }
  const std::filesystem::path from(snapshot);
  const std::string name = from.filename().string();
  const std::string crawlID = name.substr(0, name.size() - std::string(".kscrawl.json").size());
  const std::string linked = auditsDir() + "/" + name;
  std::error_code ec;
  if (std::filesystem::equivalent(from, linked, ec)) {
    std::fprintf(stderr, "the snapshot must lie outside the program's audits folder (%s)\n", auditsDir().c_str());
    return 2;
  }
  std::filesystem::remove(linked, ec);
  if (::link(from.c_str(), linked.c_str()) != 0) {
    std::perror(("link " + linked).c_str());
    return 1;
  }
  // Linking changes the file's change time; the listing keeps what it read only of files changed
  // well before (as a snapshot written by an earlier crawl is).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::printf("stored crawl %s (%.2f GB), load %s\n", crawlID.c_str(),
              static_cast<double>(std::filesystem::file_size(from)) / 1e9, test::loadAverage().c_str());

  const std::string id = "&crawl_id=" + crawlID;
  const std::string paged = "offset=0&limit=220&filter=all";
  print("history, first", timed("/api/history"));
  print("history, repeated", timed("/api/history"));
  if (std::getenv("ZV_STORED_HISTORY_ONLY")) {
    std::filesystem::remove(linked, ec);
    return 0;
  }
  print("open (fullreport?light=1)", timed("/api/fullreport?light=1" + id));
  firstAndRepeated("internal, first page", "/api/table?tab=internal&" + paged + "&q=&sort=" + id);
  firstAndRepeated("internal, q=winter", "/api/table?tab=internal&" + paged + "&q=winter&sort=" + id);
  firstAndRepeated("links, q=summer", "/api/links?" + paged + "&q=summer&sort=" + id);
  firstAndRepeated("links, sort=anchor:desc", "/api/links?" + paged + "&q=&sort=anchor:desc" + id);
  if (std::getenv("ZV_STORED_EXPORT")) {
    // The export job as the page runs it: started, then its status polled until it ends.
    test::resetPeakRSS();
    const long before = test::currentRSSKB() / 1024;
    const auto t0 = std::chrono::steady_clock::now();
    test::RouteAnswer started =
        test::callRoute("POST", "/api/export/start", R"({"kind":"xlsx","crawl_id":")" + crawlID + R"("})");
    nlohmann::json job;
    if (started.status == 200 && !json::parseJSON(started.body, job)) {
      const std::string jobID = job["job"]["id"];
      for (;;) {
        if (json::parseJSON(test::callRoute("GET", "/api/export/status?id=" + jobID).body, job)) break;
        if (job["job"]["status"] == "done" || job["job"]["status"] == "error") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = test::peakRSSKB() / 1024;
    std::printf("%-44s %9.3f s  peak %6ld MB  (%+ld MB beyond the open crawl; %s)\n", "xlsx export job", seconds, peak,
                peak - before, job.dump().substr(0, 200).c_str());
    std::fflush(stdout);
    if (job["job"]["path"].is_string()) std::filesystem::remove(job["job"]["path"].get<std::string>(), ec);
  }
  if (std::getenv("ZV_STORED_LIVE")) {
    // The same crawl loaded as the current one.
    print("load as the current crawl", timed("/api/open/crawl?path=" + linked));
    firstAndRepeated("current internal, first page", "/api/table?tab=internal&" + paged + "&q=&sort=");
    firstAndRepeated("current internal, q=winter", "/api/table?tab=internal&" + paged + "&q=winter&sort=");
    firstAndRepeated("current internal, sort=title:desc", "/api/table?tab=internal&" + paged + "&q=&sort=title:desc");
    firstAndRepeated("current links, q=summer", "/api/links?" + paged + "&q=summer&sort=");
    firstAndRepeated("current links, sort=anchor:desc", "/api/links?" + paged + "&q=&sort=anchor:desc");
  }
  std::filesystem::remove(linked, ec);
  return 0;
}
