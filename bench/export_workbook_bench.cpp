// The workbook export job of a whole audit, as the page runs it: POST /api/export/start with
// kind "xlsx" through the route table, then the status polled until the job is done, over a
// generated crawl loaded as the current one. Prints the time, the resident memory of the crawl
// itself, the peak resident memory during the export and the workbook's size.
//
//   build/bench/export_workbook_bench [pages [links]]
//
// The default is a crawl of 10,614 pages with 1.7 million link records (target: at most 1 GB
// beyond the crawl's own memory); `100000 4900000` is the large crawl (run it under
// `flock /tmp/heavy.lock`). The workbook is removed at the end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "analysis/state_builders.h"
#include "base/json.h"
#include "state/state.h"
#include "support/generated_crawl.h"
#include "support/process_figures.h"
#include "support/route_call.h"

using namespace zv;

namespace {

nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  if (json::parseJSON(body, j)) std::fprintf(stderr, "answer does not decode: %s\n", body.substr(0, 300).c_str());
  return j;
}

// The generated crawl stored into the application state as a crawl stores it.
void loadCrawl(size_t pages, size_t links) {
  const size_t perPage = std::max<size_t>(1, (links + pages - 1) / pages);
  test::GeneratedCrawl c = test::generateCrawl(pages, perPage);
  if (c.links.size() > links) c.links.resize(links);
  test::storeInAppState(c);
}

}  // namespace

int main(int argc, char** argv) {
  registerAnalysisBuilders();
  const size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10614;
  const size_t links = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1700000;
  loadCrawl(pages, links);
  // The light report once, as the page asks for it after a crawl: the view and its analysis are
  // made before the export is measured.
  test::RouteAnswer report = test::callRoute("GET", "/api/fullreport?light=1");
  if (report.status != 200) std::fprintf(stderr, "fullreport: %d\n", report.status);
  report = {};
  const long crawlMB = test::currentRSSKB() / 1024;
  std::printf("crawl of %zu pages, %zu links: rss %ld MB, load %s\n", pages, links, crawlMB,
              test::loadAverage().c_str());
  std::fflush(stdout);

  test::resetPeakRSS();
  const auto t0 = std::chrono::steady_clock::now();
  test::RouteAnswer started = test::callRoute("POST", "/api/export/start", R"({"kind":"xlsx"})");
  if (started.status != 200) {
    std::fprintf(stderr, "export start: %d %s\n", started.status, started.body.c_str());
    return 1;
  }
  const std::string id = parsed(started.body)["job"]["id"];
  nlohmann::json job;
  for (;;) {
    job = parsed(test::callRoute("GET", "/api/export/status?id=" + id).body)["job"];
    if (job["status"] == "done" || job["status"] == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long peakMB = test::peakRSSKB() / 1024;
  if (job["status"] != "done") {
    std::fprintf(stderr, "export failed: %s\n", job.dump().c_str());
    return 1;
  }
  const std::string path = job["path"];
  std::error_code ec;
  const double workbookMB = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
  std::filesystem::remove(path, ec);
  std::printf("xlsx export job: %.2f s, peak rss %ld MB (%+ld MB beyond the crawl), workbook %.1f MB, load %s\n",
              seconds, peakMB, peakMB - crawlMB, workbookMB, test::loadAverage().c_str());
  return 0;
}
