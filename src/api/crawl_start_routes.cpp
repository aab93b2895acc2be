// start and recrawl-zero: the crawl control routes that begin work on the crawl's data.

#include <cstdio>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/crawl_routes.h"
#include "base/utf8.h"
#include "crawler/crawler.h"
#include "crawler/url_lists.h"
#include "state/types.h"
#include "state/types_json.h"

namespace zv {

namespace {

constexpr std::string_view kOnlyWebAddresses = "only http and https addresses are supported";

void runCrawlTask(CrawlParams params) {
  try {
    runClaimedCrawl(std::move(params));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crawl task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "crawl task failed\n");
  }
}

}  // namespace

void handleStart(http::ResponseWriter& w, http::Request& r) {
  CrawlParams params;
  (void)json::readJSON(r.body, params);  // a body that does not decode leaves the zero values
  if (utf8::isBlank(params.URL) && params.ListMode) {
    std::vector<std::string> urls = parseURLList(params.URLList, "");
    if (!urls.empty()) params.URL = urls.front();
  }
  // Only web addresses are crawled: "ftp://x" is not turned into a https address of the host "ftp".
  if (!namesWebScheme(params.URL)) {
    writeJSONAnswer(w, {{"error", std::string(kOnlyWebAddresses)}});
    return;
  }
  // Refused while a crawl or a re-check of unanswered pages holds the slot.
  if (!claimCrawlStart()) {
    writeJSONAnswer(w, {{"error", "already crawling"}});
    return;
  }
  std::thread(runCrawlTask, std::move(params)).detach();
  writeJSONAnswer(w, {{"ok", true}});
}

void handleRecrawlZero(http::ResponseWriter& w, http::Request&) {
  writeJSONAnswer(w, recrawlZeroPages());
}

}  // namespace zv
