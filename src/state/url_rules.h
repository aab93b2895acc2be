#pragma once
// The URL rules of a crawl: which links belong to the site, which are outside links and which
// are dropped; the identity form under which a URL is queued; and the comparison form under
// which pages, sitemap URLs, link targets and issue URLs are matched. All are pure functions
// that never fail: bad input gives an empty or unchanged result.

#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "state/types.h"

namespace zv {

// What a link reference resolved to: the URL text (empty when the link is dropped) and
// whether it is an outside link (false for a dropped one).
struct LinkResolution {
  std::string url;
  bool outside = false;
  // The URL is as normalizeCrawlURL with the same options gives it back, unchanged.
  bool crawlForm = false;

  bool dropped() const { return url.empty(); }
};

// The 17 path endings that are never followed as pages, lower-case.
const std::vector<std::string>& junkExtensions();

// A link that is never followed as a page: its decoded path ends in a junk extension, or the
// text does not parse.
bool isJunk(std::string_view urlText);

// Trimmed, lower-cased host without a leading "www.".
std::string hostNoWWW(std::string_view host);

// Same host as the scope (ignoring "www." and letter case) and inside the scope's folder.
bool sameSiteURL(const url::URL& u, std::string_view scope);

// Resolves a link reference against base without crawl options.
LinkResolution resolveLink(const url::URL& base, std::string_view ref, std::string_view scope);

// The host equals the site's host or is a subdomain of it at any depth (one-way).
bool sameRegisteredHost(std::string_view host, std::string_view siteHost);

// Parameter names of the removal list: split at commas, semicolons and white space, each name
// kept once (case-insensitively), first spelling and order kept.
std::vector<std::string> parseRemoveParamList(std::string_view text);

// Identity form of a URL in the crawl queue.
std::string normalizeCrawlURL(std::string_view urlText, const CrawlOptions& opts);

// The resource-kind switches: stylesheets, scripts, PDFs and images need their crawl flag.
bool resourceAllowed(std::string_view urlText, const CrawlOptions& opts);

// Resolves a link reference during a crawl; the returned URL is in its normalised form.
LinkResolution resolveLinkWithOptions(const url::URL& base, std::string_view ref,
                                      std::string_view scope, const CrawlOptions& opts);

// Comparison key of a page URL.
std::string normalizeURLForCompare(std::string_view urlText);

// An absolute URL (with a host) that belongs to the site of the scope.
bool isInternalAbs(std::string_view urlText, std::string_view scope);

// Two absolute URLs with the same host name, ignoring a leading lower-case "www." and case.
bool sameHostOnly(std::string_view a, std::string_view b);

// Whether a rel attribute holds the token (case-insensitive, white-space separated words).
bool hasRelToken(std::string_view rel, std::string_view token);

// A reference made absolute against base, without fragment; the trimmed reference itself when
// either does not parse.
std::string absoluteLocation(std::string_view base, std::string_view ref);
// The same against a base that parsed.
std::string absoluteLocation(const url::URL& base, std::string_view ref);

}  // namespace zv
