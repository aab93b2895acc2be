#pragma once
// Page fetch: one page of the audited site turned into its row, its link targets, its link
// records and its extras. Attempts and waits, request headers, the answer's header fields,
// the body (read only for HTML pages with status 200 or 404, at most 1 MiB kept), hashes, the
// raw-HTML artifact, decoding of legacy character sets, then the extraction walk.

#include <myhtml/api.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "crawler/html_extract.h"
#include "crawler/http_client.h"
#include "state/types.h"

namespace zv {

inline constexpr int64_t kMaxBodyBytes = 1048576;  // kept; one byte more is read to see a cut

struct ScrapeResult {
  PageResult row;
  std::vector<std::string> internalTargets;  // distinct internal link targets
  std::vector<bool> internalInCrawlForm;     // see PageWalk
  std::vector<std::string> outsideTargets;   // distinct outside link targets
  std::vector<LinkRecord> links;             // see PageWalk::linkRecords
  std::shared_ptr<PageExtras> extras;        // null unless the body was read and parsed
};

// The rendering step between the walk and the completion of the row: it may render the page
// and merge what the rendered document adds (targets, records, rendered fields). Called only
// for an HTML body that was read and parsed; tree is the static document.
using PageRenderStep = std::function<void(myhtml_tree_t* tree, std::string_view scopeURL, const CrawlOptions& opts,
                                          PageResult& row, PageWalk& walk)>;

// Fetches one page with the crawl's page client (which does not follow redirects). Every
// outcome is a row; the fetch reports no error of its own.
ScrapeResult scrapePage(const std::string& pageURL, const std::string& scopeURL, const HTTPClient& client,
                        const CrawlOptions& opts, const PageRenderStep& render = {});

// True when the duration passed; false when the stop came first (no stop: never).
bool waitForRetry(const StopView& stop, std::chrono::milliseconds d);

// One-line error text: line breaks as spaces, blanks collapsed, at most 260 bytes plus "...".
std::string cleanNetError(const Error& err);
std::string cleanNetError(std::string_view text);

// The answer's headers as text, sensitive names left out, sorted by name.
std::string headerDump(const HTTPHeaderMap& headers);
bool isSensitiveHeader(std::string_view name);

}  // namespace zv
