#pragma once
// The text-uniqueness check of a finished crawl: one request to the Content Watch service for
// the site's base URL, answered with the share of unique text in per cent.

#include <string>

#include "base/error.h"
#include "crawler/http_client.h"

namespace zv {

// The service's address (base address of the uniqueness service + "/public/api/").
std::string contentWatchEndpoint();

// The percentage, or the failure; the key never appears in an error text.
Result<double> checkContentWatchURL(const std::string& siteURL, const std::string& key, const HTTPClient& client);
// The same through a client of its own with a 40-second time-out.
Result<double> checkContentWatchURL(const std::string& siteURL, const std::string& key);

}  // namespace zv
