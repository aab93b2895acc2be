/*
 * Fills the diagnostic fields of a SiteInfo from the results of a crawl, in three passes that do
 * not depend on one another: indexing blocks, sitemap coverage and render counts. The first two
 * take either a plain vector or shared rows, and their public overloads forward to one template
 * each, so both forms give the same answers. Flags are only ever raised and the render counters
 * only added to, so a second pass over the same object would count twice. Message fields are
 * written only when there is something to report.
 */
#include "crawler/crawl_quality.h"

#include <set>
#include <unordered_set>

#include "analysis/dupes.h"
#include "base/parallel.h"
#include "base/strfmt.h"
#include "crawler/robots.h"
#include "crawler/site_profile.h"
#include "state/url_rules.h"

namespace zv {

namespace {

template <class Rows>
void applyCrawlDiagnosticsIn(SiteInfo* site, const Rows& rows, bool robotsFound, const std::string& robotsText) {
  if (!site) return;
  // The text counts only when a robots.txt was really found.
  site->RobotsBlocksAll = robotsFound && robotsBlocksAll(robotsText);
  std::vector<std::string> reasons;
  if (site->RobotsBlocksAll) reasons.push_back("robots.txt contains User-agent: * with Disallow: /");
  // home is null when no row stands for the base address, and then only robots.txt can give a
  // reason.
  const PageResult* home = findHomeRow(rows, site->BaseURL);
  if (home && home->Indexed == "no") {
    reasons.push_back("Homepage has noindex via meta robots or X-Robots-Tag");
  }
  if (!reasons.empty()) {
    site->IndexingBlocked = true;
    site->IndexingBlockReason = uniqueStrings(reasons);
  }
  applySiteProfile(*site, rows);
}

template <class Rows>
void applyCrawlCoverageIn(SiteInfo* site, const Rows& rows, const std::vector<std::string>& sitemapURLs,
                          const SitemapDiscoveryMetadata& discovery) {
  if (!site) return;
  site->SitemapDiscovery = discovery;

  // The comparison forms, a crawl's worth of each, are made on several threads; the sets of
  // them here.
  constexpr size_t kFormsPerRange = 1024;
  // Each input has its own slot, so the threads write to different elements and need no lock.
  // Sitemap URLs outside the site leave their slot empty and are dropped below.
  std::vector<std::string> sitemapForms(sitemapURLs.size());
  parallelRanges(sitemapURLs.size(), kFormsPerRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (isInternalAbs(sitemapURLs[i], site->BaseURL)) sitemapForms[i] = normalizeURLForCompare(sitemapURLs[i]);
    }
  });
  std::vector<std::string> rowForms(rows.size());
  parallelRanges(rows.size(), kFormsPerRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) rowForms[i] = normalizeURLForCompare(rowAt(rows, i).URL);
  });
  // The set merges URLs with the same comparison form, so a page listed twice is expected once.
  std::unordered_set<std::string> expected;
  for (std::string& form : sitemapForms) {
    if (!form.empty()) expected.insert(std::move(form));
  }
  // Swapping with an empty vector gives its memory back before the second set is built; clear()
  // would keep the capacity.
  std::vector<std::string>().swap(sitemapForms);
  std::unordered_set<std::string> crawled;
  crawled.reserve(rowForms.size());
  for (std::string& form : rowForms) crawled.insert(std::move(form));
  std::vector<std::string>().swap(rowForms);

  int64_t expectedCount = static_cast<int64_t>(expected.size());
  int64_t crawledCount = 0;
  // Counts from the sitemap's side, so crawled pages that it does not list change nothing and
  // missing cannot go below zero. With a, a and b in the sitemap and a and c crawled, 2 are
  // expected, 1 is crawled, 1 is missing and the share is 50 percent.
  for (const std::string& form : expected) {
    if (crawled.count(form)) crawledCount++;
  }
  int64_t missing = expectedCount - crawledCount;
  site->CrawlCoverageExpected = expectedCount;
  site->CrawlCoverageCrawled = crawledCount;
  site->CrawlCoverageMissing = missing;
  // Without expected URLs the division is skipped and the percentage keeps its initial value.
  if (expectedCount > 0) {
    site->CrawlCoveragePercent =
        static_cast<double>(crawledCount) * 100.0 / static_cast<double>(expectedCount);
  }
  site->CrawlCoverageIncomplete = missing > 0;

  // The %lld format needs long long, and int64_t is plain long on some platforms.
  const long long m = missing, e = expectedCount, c = crawledCount;
  // Partial discovery comes first because the expected count is then itself uncertain. A full
  // discovery with nothing missing sets no message.
  if (discovery.Partial && missing > 0) {
    site->CrawlCoverageMessage = strf(
        "Sitemap discovery was partial and %lld of %lld known sitemap URLs were not crawled.", m, e);
  } else if (discovery.Partial) {
    site->CrawlCoverageMessage =
        "Sitemap discovery reached an error or safety limit; the known URL set may be incomplete.";
  } else if (missing > 0) {
    site->CrawlCoverageMessage = strf(
        "Only %lld of %lld sitemap URLs were crawled; %lld URLs are missing from the audit.", c, e,
        m);
  }
}

}  // namespace

void applyCrawlDiagnostics(SiteInfo* site, const std::vector<PageResult>& rows, bool robotsFound,
                           const std::string& robotsText) {
  applyCrawlDiagnosticsIn(site, rows, robotsFound, robotsText);
}
template <std::same_as<PageRows> Rows>
void applyCrawlDiagnostics(SiteInfo* site, const Rows& rows, bool robotsFound, const std::string& robotsText) {
  applyCrawlDiagnosticsIn(site, rows, robotsFound, robotsText);
}
// The template's body is in this file, so this instantiation provides the symbol that other
// callers link to.
template void applyCrawlDiagnostics<PageRows>(SiteInfo*, const PageRows&, bool, const std::string&);

void applyCrawlCoverage(SiteInfo* site, const std::vector<PageResult>& rows,
                        const std::vector<std::string>& sitemapURLs,
                        const SitemapDiscoveryMetadata& discovery) {
  applyCrawlCoverageIn(site, rows, sitemapURLs, discovery);
}
void applyCrawlCoverage(SiteInfo* site, const PageRows& rows, const std::vector<std::string>& sitemapURLs,
                        const SitemapDiscoveryMetadata& discovery) {
  applyCrawlCoverageIn(site, rows, sitemapURLs, discovery);
}

void applyRenderDiagnostics(SiteInfo* site, const std::vector<RenderOutcome>& outcomes) {
  if (!site) return;
  std::set<std::string> unfinished;  // distinct reasons, byte order
  for (const RenderOutcome& o : outcomes) {
    // Every outcome is an attempt, also one that is neither a success nor skipped: "success",
    // "stopped" and some other reason give 3 attempts, 1 success and 1 skipped.
    site->RenderFallbackAttempts++;
    if (o.Reason == "success") {
      site->RenderFallbackSuccesses++;
    } else if (o.Reason == "stopped" || o.Reason == "unavailable" ||
               o.Reason == "skipped_budget") {
      site->RenderFallbackSkipped++;
    }
    // Only automatic renders lead to the warning. Others that fail still count above.
    if (o.Automatic && o.Reason != "success") unfinished.insert(o.Reason);
  }
  if (unfinished.empty()) return;
  std::string list;
  for (const std::string& r : unfinished) {
    if (!list.empty()) list += ", ";
    list += r;
  }
  site->RenderFallbackWarning =
      "JavaScript fallback did not complete for every detected app-shell page: " + list + ".";
}

}  // namespace zv
