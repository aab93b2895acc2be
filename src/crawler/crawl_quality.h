#pragma once
// Crawl diagnostics of the end-of-crawl pass: indexing blocks and the site profile, how much of
// the sitemap the crawl covered, and the headless render counters. Each fills its fields of a
// SiteInfo that starts from zero values and does nothing without one.

#include <concepts>
#include <string>
#include <vector>

#include "crawler/render_outcome.h"
#include "state/page_rows.h"
#include "state/types.h"

namespace zv {

// RobotsBlocksAll, IndexingBlocked, IndexingBlockReason and the site profile fields. The
// robots text and flag are those of the end-of-crawl re-read (empty and false when stopped).
void applyCrawlDiagnostics(SiteInfo* site, const std::vector<PageResult>& rows, bool robotsFound,
                           const std::string& robotsText);
// The same over shared rows (a template only so that a braced list of rows picks the form above).
template <std::same_as<PageRows> Rows>
void applyCrawlDiagnostics(SiteInfo* site, const Rows& rows, bool robotsFound, const std::string& robotsText);

// SitemapDiscovery and the six CrawlCoverage fields.
void applyCrawlCoverage(SiteInfo* site, const std::vector<PageResult>& rows,
                        const std::vector<std::string>& sitemapURLs,
                        const SitemapDiscoveryMetadata& discovery);
void applyCrawlCoverage(SiteInfo* site, const PageRows& rows, const std::vector<std::string>& sitemapURLs,
                        const SitemapDiscoveryMetadata& discovery);

// RenderFallbackAttempts, RenderFallbackSuccesses, RenderFallbackSkipped and
// RenderFallbackWarning from the render outcomes in order.
void applyRenderDiagnostics(SiteInfo* site, const std::vector<RenderOutcome>& outcomes);

}  // namespace zv
