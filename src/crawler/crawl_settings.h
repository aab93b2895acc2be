#pragma once
// The crawl settings as a run uses them: the limits clamped to their ranges, the user agent
// resolved from its preset, the start URL, base URL and scope, and the options that every
// admission test and page fetch receives.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "state/types.h"

namespace zv {

inline constexpr const char* kGooglebotUserAgent =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
inline constexpr const char* kBingbotUserAgent =
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";
inline constexpr const char* kDefaultCrawlUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36";

struct CrawlLimits {
  int64_t maxPages = 0;        // page limit
  int64_t workers = 0;         // N
  int64_t maxDepth = 0;        // 0: no depth limit
  std::chrono::milliseconds delay{0};
  std::chrono::seconds timeout{15};
  std::string include, exclude;  // trimmed patterns; empty: no test
  int64_t outsideClientSize = 0;  // max(2, N/2)
  int64_t outsideCheckers = 0;    // min(16, max(2, N/2)) when outside links are collected, else 0
  size_t jobQueueCapacity = 0;    // min(64 × N + 1024, 20000)
  size_t resultQueueCapacity = 0; // 4 × N
};

CrawlLimits normalizeCrawlLimits(const CrawlParams& p);

// The preset (trimmed, any case) "googlebot" or "bingbot" wins; else the typed user agent,
// else the default browser string.
std::string crawlUserAgent(const CrawlParams& p);

struct CrawlStart {
  std::vector<std::string> urlList;  // parsed URL list (list mode seeds)
  std::string startURL;
  std::string baseURL;  // scheme "://" host[:port], no path
  // Base URL with crawlOutsideStartFolder, else the start URL; a start URL naming a file
  // ("/docs/index.html") gives the folder it is in ("/docs/").
  std::string scope;
};

CrawlStart crawlStartURLs(const CrawlParams& p);

// Moves the passwords of the start URLs into the crawl's password keeper (forgetting those of
// the previous crawl), leaving their redacted forms ("http://user:xxxxx@host/") in `s`.
void keepStartPasswords(CrawlStart& s);

// The options of a crawl, without the stop signal.
CrawlOptions buildCrawlOptions(const CrawlParams& p);

// The settings as stored for the crawl: as received, with both API keys and the custom
// headers blank and the passwords of the start URL and the URL list redacted.
CrawlParams storedCrawlSettings(const CrawlParams& p);

// A URL's scheme "://" host, or "" when it does not parse with both.
std::string schemeAndHost(const std::string& urlText);

}  // namespace zv
