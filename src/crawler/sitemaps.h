#pragma once
// Sitemap discovery: the Sitemap lines of robots.txt, the two usual locations as fallback,
// sitemap indexes walked recursively, plain or gzip documents, and fixed safety limits.
// Discovery never fails as a whole: every problem becomes an error or limit record in the
// metadata, and the URLs found so far are kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "crawler/http_client.h"
#include "crawler/outbound_guard.h"
#include "state/types.h"

namespace zv {

struct SitemapDiscoveryOptions {
  int64_t MaxDepth = 0;
  int64_t MaxDocuments = 0;
  int64_t MaxURLs = 0;
  int64_t MaxBytes = 0;
  int64_t MaxDocumentBytes = 0;
  int64_t MaxRobotsBytes = 0;
};

// The limits a crawl passes: depth 8, 100 documents, 100,000 URLs, 50 MiB in all, 5 MiB per
// document and 64 KiB of robots.txt.
SitemapDiscoveryOptions defaultSitemapDiscoveryOptions();

struct SitemapDiscoveryResult {
  std::vector<std::string> URLs;       // distinct page URLs in the order first met
  std::vector<std::string> Documents;  // every parsed document (URL after redirects)
  SitemapDiscoveryMetadata Metadata;
};

inline constexpr const char* kSitemapUserAgent = "Mozilla/5.0 (compatible; KestrumBot/1.0)";

// The whole discovery over the crawl's sitemap client (it follows redirects). Requests to any
// host other than the base URL's, redirect hops included, go through the outbound guard; a
// refusal becomes a "document_fetch" record.
SitemapDiscoveryResult discoverSitemapsWithOptions(const std::string& baseURL,
                                                   const HTTPClient& client,
                                                   const SitemapDiscoveryOptions& options);
// The same with the host-to-address lookup of the guard and of the audited host injected.
SitemapDiscoveryResult discoverSitemapsWithLookup(const std::string& baseURL,
                                                  const HTTPClient& client,
                                                  const SitemapDiscoveryOptions& options,
                                                  const ExternalIPLookup& lookup);

// Options after defaulting: all zero gives every default; otherwise a negative MaxDepth becomes 8
// and any other field below 1 takes its default.
SitemapDiscoveryOptions effectiveSitemapOptions(const SitemapDiscoveryOptions& options);

// Scheme and lower-cased host (port kept) of an http(s) base URL.
Result<std::string> sitemapOrigin(const std::string& baseURL);

// Values of the Sitemap lines of a robots.txt text, of every user-agent group.
std::vector<std::string> sitemapDirectives(std::string_view robotsText);

// Resolves raw against parent (when given) and normalises it: scheme and host lower-cased,
// fragment dropped, empty path "/"; only absolute http(s) URLs are accepted.
Result<std::string> resolveSitemapURL(const std::string& raw, const std::string& parent);

}  // namespace zv
