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

// The link records of enrichLinks, changed where they are.
class LinksInPlace {
 public:
  explicit LinksInPlace(std::vector<LinkRecord>& links) : links_(links) {}
  size_t size() const { return links_.size(); }
  const std::string& target(size_t k) const { return links_[k].Target; }
  LinkRecord& open(size_t k) { return links_[k]; }
  void close(LinkRecord&) {}

 private:
  std::vector<LinkRecord>& links_;
};

// The link records of enrichLinks, read from a frozen view into one scratch record each and
// stored enriched in a new list.
class LinksFromList {
 public:
  LinksFromList(const LinkList::View& in, LinkList& out) : in_(in), out_(out) {}
  size_t size() const { return in_.size(); }
  const std::string& target(size_t k) const { return in_.target(k); }
  LinkRecord& open(size_t k) {
    in_.read(k, scratch_);
    return scratch_;
  }
  void close(LinkRecord& l) { out_.push_back(static_cast<const LinkRecord&>(l)); }

 private:
  const LinkList::View& in_;
  LinkList& out_;
  LinkRecord scratch_;
};

// Fills the derived link fields of every record, in order, and collects the link graph of the
// link scores. Links is LinksInPlace or LinksFromList: open(k) gives record k to be changed,
// close(record) hands it back.
template <class Links>
void enrichLinks(CrawlLookup& lookup, Links& links, LinkGraph& graph) {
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
    ahead[k] = UrlTable::hashOf(links.target(k));
    table.prefetchSlot(ahead[k]);
  }

  // Links of one page usually come together: the source look-up is kept for the next record.
  std::string lastSource;
  const CrawlLookup::Facts* source = nullptr;
  for (size_t k = 0; k < n; k++) {
    const uint64_t hash = ahead[k % kAhead];
    if (k + kAhead < n) {
      ahead[k % kAhead] = UrlTable::hashOf(links.target(k + kAhead));
      table.prefetchSlot(ahead[k % kAhead]);
    }
    if (k + kAhead / 2 < n) table.prefetchRecord(ahead[(k + kAhead / 2) % kAhead]);

    LinkRecord& l = links.open(k);
    if (l.SourceURL.empty()) l.SourceURL = l.Source;
    if (l.TargetURL.empty()) l.TargetURL = l.Target;
    if (l.LinkType.empty()) l.LinkType = l.Type;
    if (l.Type.empty()) l.Type = l.LinkType;
    const CrawlLookup::Facts& target = lookup.facts(l.Target, hash);
    l.NormalizedTarget = target.form;
    if (!source || lastSource != l.Source) {
      lastSource = l.Source;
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
    links.close(l);
  }
}

// The enrichment with the links enriched by enrichLinks over `links`; out.Links is left to the
// caller.
template <class Links, class Out>
void enrichCrawl(std::vector<PageResult> internal, const std::vector<PageResult>& external, Links& links,
                 const std::vector<std::string>& sitemapURLs, Out& out) {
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
}

}  // namespace

EnrichedCrawl enrichCrawlData(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                              std::vector<LinkRecord> links, const std::vector<std::string>& sitemapURLs) {
  EnrichedCrawl out;
  LinksInPlace records(links);
  enrichCrawl(std::move(internal), external, records, sitemapURLs, out);
  out.Links = std::move(links);
  return out;
}

EnrichedCrawlList enrichCrawlDataFromList(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                                          const LinkList::View& links, const std::vector<std::string>& sitemapURLs) {
  EnrichedCrawlList out;
  LinksFromList records(links, out.Links);
  enrichCrawl(std::move(internal), external, records, sitemapURLs, out);
  return out;
}

}  // namespace zv
