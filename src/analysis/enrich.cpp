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

void enrichLinks(CrawlLookup& lookup, std::vector<LinkRecord>& links) {
  // Links of one page usually come together: the source look-up is kept for the next record.
  const std::string* lastSource = nullptr;
  int64_t sourceIndex = -1;
  for (LinkRecord& l : links) {
    if (l.SourceURL.empty()) l.SourceURL = l.Source;
    if (l.TargetURL.empty()) l.TargetURL = l.Target;
    if (l.LinkType.empty()) l.LinkType = l.Type;
    if (l.Type.empty()) l.Type = l.LinkType;
    l.NormalizedTarget = lookup.form(l.Target);
    if (!lastSource || *lastSource != l.Source) {
      lastSource = &l.Source;
      sourceIndex = lookup.pageIndex(l.Source);
    }
    if (sourceIndex >= 0) {
      const PageResult& s = lookup.pages()[static_cast<size_t>(sourceIndex)];
      l.SourceStatus = s.Status;
      l.SourceDepth = s.Depth;
    }
    if (const PageResult* t = lookup.page(l.Target)) {
      l.TargetStatus = t->Status;
      l.TargetDepth = t->Depth;
    } else {
      l.TargetStatus = lookup.status(l.Target);
    }
    l.Status = l.TargetStatus;
  }
}

}  // namespace

EnrichedCrawl enrichCrawlData(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                              std::vector<LinkRecord> links, const std::vector<std::string>& sitemapURLs) {
  EnrichedCrawl out;
  for (PageResult& p : internal) resetDerived(p);
  {
    CrawlLookup lookup(internal, external);
    enrichLinks(lookup, links);
    const std::vector<double> scores = pageLinkScores(internal, links);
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
