#include "analysis/enrich.h"

#include "analysis/checks.h"
#include "analysis/link_scores.h"

namespace zv {

namespace {

void resetDerived(PageResult& p) {
  p.CanonicalIssues.clear();
  p.HreflangIssues.clear();
  p.SitemapIssues.clear();
  p.RedirectChain.clear();
  p.CanonicalChain.clear();
  p.RedirectLoop = false;
  p.CanonicalLoop = false;
  p.InSitemap = false;
}

// Fills the derived link fields and collects the link graph of the link scores.
void enrichLinks(CrawlLookup& lookup, std::vector<LinkRecord>& links, LinkGraph& graph) {
  const std::vector<PageResult>& pages = lookup.pages();
  graph.pageNode.resize(pages.size());
  for (size_t i = 0; i < pages.size(); i++) graph.pageNode[i] = static_cast<int32_t>(lookup.facts(pages[i].URL).firstPage);
  graph.edges.reserve(links.size());

  // Targets are spread over the whole table, so the loads of the searches ahead are started
  // early (the slot first, its record half-way) and several overlap.
  constexpr size_t kAhead = 16;
  uint64_t ahead[kAhead];
  const UrlTable& table = lookup.table();
  const size_t n = links.size();
  for (size_t k = 0; k < n && k < kAhead; k++) {
    ahead[k] = UrlTable::hashOf(links[k].Target);
    table.prefetchSlot(ahead[k]);
  }

  // Links of one page usually come together: the source look-up is kept for the next record.
  const std::string* lastSource = nullptr;
  const CrawlLookup::Facts* source = nullptr;
  for (size_t k = 0; k < n; k++) {
    const uint64_t hash = ahead[k % kAhead];
    if (k + kAhead < n) {
      ahead[k % kAhead] = UrlTable::hashOf(links[k + kAhead].Target);
      table.prefetchSlot(ahead[k % kAhead]);
    }
    if (k + kAhead / 2 < n) table.prefetchRecord(ahead[(k + kAhead / 2) % kAhead]);

    LinkRecord& l = links[k];
    if (l.SourceURL.empty()) l.SourceURL = l.Source;
    if (l.TargetURL.empty()) l.TargetURL = l.Target;
    if (l.LinkType.empty()) l.LinkType = l.Type;
    if (l.Type.empty()) l.Type = l.LinkType;
    const CrawlLookup::Facts& target = lookup.facts(l.Target, hash);
    l.NormalizedTarget = target.form;
    if (!lastSource || *lastSource != l.Source) {
      lastSource = &l.Source;
      source = &lookup.facts(l.Source);
    }
    if (source->page >= 0) {
      l.SourceStatus = source->pageStatus;
      l.SourceDepth = source->pageDepth;
    }
    if (target.page >= 0) {
      l.TargetStatus = target.pageStatus;
      l.TargetDepth = target.pageDepth;
    } else {
      l.TargetStatus = target.status;
    }
    l.Status = l.TargetStatus;
    if (source->firstPage >= 0 && target.firstPage >= 0 && isFollowedLink(l)) {
      graph.edges.emplace_back(static_cast<int32_t>(source->firstPage), static_cast<int32_t>(target.firstPage));
    }
  }
}

}  // namespace

EnrichedCrawl enrichCrawlData(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                              std::vector<LinkRecord> links, const std::vector<std::string>& sitemapURLs) {
  EnrichedCrawl out;
  for (PageResult& p : internal) resetDerived(p);
  {
    CrawlLookup lookup(internal, external);
    std::vector<double> scores;
    {
      LinkGraph graph;
      enrichLinks(lookup, links, graph);
      scores = linkGraphScores(graph);
    }
    SitemapFormCounts sitemapForms = sitemapFormCounts(lookup, sitemapURLs);
    HreflangChecker hreflang(lookup);

    for (size_t i = 0; i < internal.size(); i++) {
      PageResult& p = internal[i];
      p.LinkScore = scores[i];
      p.InSitemap = sitemapForms.count(lookup.form(p.URL)) > 0;
      if (!p.RedirectTo.empty() || (p.Status >= 300 && p.Status <= 399)) runRedirectChecks(lookup, i, out.RedirectIssues);
      runCanonicalChecks(lookup, i, out.CanonicalIssues);
      hreflang.run(i, out.HreflangIssues);
    }
    runSitemapChecks(lookup, sitemapURLs, sitemapForms, out.SitemapIssues);
    if (!sitemapForms.empty()) runMissingFromSitemapCheck(lookup, sitemapForms, out.SitemapIssues);
  }
  out.Internal = std::move(internal);
  out.Links = std::move(links);
  return out;
}

}  // namespace zv
