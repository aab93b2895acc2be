#pragma once
// robots.txt: fetching its text, lint messages for the report, the Disallow prefixes of the
// groups for every user agent ("*"), the whole-site block test and the per-URL test.
// The rules never keep a URL out of a crawl; the crawl only logs a notice about them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/http_client.h"

namespace zv {

// At most this many bytes of a robots.txt body are read.
inline constexpr int64_t kRobotsReadLimit = 65536;

struct RobotsFetch {
  std::string text;  // trimmed body, empty when not found
  bool found = false;
};

// GETs baseURL + "/robots.txt" with the user agent "Mozilla/5.0". Any failure or a status other
// than 200 reads as not found; a body of white space only also counts as not found.
RobotsFetch checkRobots(const std::string& baseURL, const HTTPClient& client);

// Lint messages in line order (Russian, for the report).
std::vector<std::string> validateRobots(std::string_view text);

// Disallow path prefixes of the groups whose User-agent is "*", longest first; one trailing "*"
// of each value is dropped.
std::vector<std::string> robotsDisallowPrefixes(std::string_view text);

// True when the "*" groups disallow the whole site (Disallow: / or /*).
bool robotsBlocksAll(std::string_view text);

// Tests a URL's escaped path against the prefixes; unparsable URLs are allowed.
bool robotsAllowed(const std::string& url, const std::vector<std::string>& prefixes);

}  // namespace zv
