#include "analysis/enrich.h"

#include <mutex>

#include "analysis/checks.h"
#include "analysis/link_scores.h"
#include "base/parallel.h"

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

// The derived fields of one link record from the facts of its source and its target and the
// target's comparison form. Record is a LinkRecord (its texts) or a LinkList::Stored (the
// numbers of its texts, 0 being the empty text), and form is given in the same way; Numbers is
// the record itself or the LinkList::Numbers of a stored one.
bool isEmptyText(const std::string& text) { return text.empty(); }
bool isEmptyText(uint32_t number) { return number == 0; }

template <class Record, class Form>
void fillLinkTexts(Record& l, const Form& form) {
  if (isEmptyText(l.SourceURL)) l.SourceURL = l.Source;
  if (isEmptyText(l.TargetURL)) l.TargetURL = l.Target;
  if (isEmptyText(l.LinkType)) l.LinkType = l.Type;
  if (isEmptyText(l.Type)) l.Type = l.LinkType;
  l.NormalizedTarget = form;
}

template <class Numbers>
void fillLinkNumbers(Numbers& l, const CrawlLookup::Facts& source, const CrawlLookup::Facts& target) {
  if (source.page >= 0) {
    l.SourceStatus = source.pageStatus;
    l.SourceDepth = source.pageDepth;
  }
  if (target.page >= 0) {
    l.TargetStatus = target.pageStatus;
    l.TargetDepth = target.pageDepth;
  } else {
    l.TargetStatus = target.status;
  }
  l.Status = l.TargetStatus;
}

// The graph's node of every page: the first page with its URL.
void setPageNodes(CrawlLookup& lookup, LinkGraph& graph) {
  const std::vector<PageResult>& pages = lookup.pages();
  graph.pageNode.resize(pages.size());
  for (size_t i = 0; i < pages.size(); i++) graph.pageNode[i] = static_cast<int32_t>(lookup.facts(pages[i].URL).firstPage);
}

// Fills the derived link fields of every record where it is, in order, and collects the link
// graph of the link scores.
void enrichLinks(CrawlLookup& lookup, std::vector<LinkRecord>& links, LinkGraph& graph) {
  setPageNodes(lookup, graph);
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
  std::string lastSource;
  const CrawlLookup::Facts* source = nullptr;
  for (size_t k = 0; k < n; k++) {
    const uint64_t hash = ahead[k % kAhead];
    if (k + kAhead < n) {
      ahead[k % kAhead] = UrlTable::hashOf(links[k + kAhead].Target);
      table.prefetchSlot(ahead[k % kAhead]);
    }
    if (k + kAhead / 2 < n) table.prefetchRecord(ahead[(k + kAhead / 2) % kAhead]);

    LinkRecord& l = links[k];
    const CrawlLookup::Facts& target = lookup.facts(l.Target, hash);
    if (!source || lastSource != l.Source) {
      lastSource = l.Source;
      source = &lookup.facts(l.Source);
    }
    fillLinkTexts(l, target.form);
    fillLinkNumbers(l, *source, target);
    if (source->firstPage >= 0 && target.firstPage >= 0 && isFollowedLink(l)) {
      graph.edges.emplace_back(static_cast<int32_t>(source->firstPage), static_cast<int32_t>(target.firstPage));
    }
  }
}

// How each record of a frozen view of a link list takes its derived fields: the facts of its
// source and its target, and the number of its target's comparison form, by text number. Safe to
// use on several threads at once.
struct ViewedLinkUpdate {
  std::vector<const CrawlLookup::Facts*> facts;
  std::vector<uint32_t> formOf;  // of a target text: the number of its form
  // The derived texts alone, which is all the link graph reads.
  void texts(LinkList::Stored& s) const { fillLinkTexts(s, formOf[s.Target]); }
  // The whole record, held by `list` (or about to be).
  void operator()(LinkList::Stored& s, LinkList& list) const {
    LinkList::Numbers n = list.numbers(s);
    fillLinkNumbers(n, *facts[s.Source], *facts[s.Target]);
    texts(s);
    list.setNumbers(s, n);
  }
};

// The update of the view's records. Each text that is a source or a target is looked up once, in
// order of first use; a form that the view holds as no text is added to `texts`, a list made
// withTextsOf the view.
//
// Only a text's first use as a source and its first use as a target do anything, so the records
// are scanned on several threads for the first uses within each range of them, and those are then
// taken range after range, in record order, on this thread: the look-ups and the new forms come in
// the order a single pass over the records gives them.
ViewedLinkUpdate viewedLinkUpdate(CrawlLookup& lookup, const LinkList::View& in, LinkList& texts) {
  constexpr uint32_t kNoForm = UINT32_MAX;
  ViewedLinkUpdate update;
  update.facts.assign(in.textCount(), nullptr);
  update.formOf.assign(in.textCount(), kNoForm);

  // A first use within a range: the text's number, and whether it is used as the target.
  struct FirstUse {
    uint32_t text;
    bool asTarget;
  };
  constexpr uint8_t kAsSource = 1, kAsTarget = 2;
  constexpr size_t kLinksPerRange = size_t{1} << 14;
  const size_t n = in.size();
  std::vector<std::vector<FirstUse>> firstUses((n + kLinksPerRange - 1) / kLinksPerRange);
  // One table of marks per thread at work, cleared after each range by its own first uses.
  std::mutex marksMu;
  std::vector<std::vector<uint8_t>> spareMarks;
  parallelRanges(n, kLinksPerRange, [&](size_t begin, size_t end) {
    std::vector<uint8_t> marks;
    {
      std::lock_guard<std::mutex> lk(marksMu);
      if (!spareMarks.empty()) {
        marks = std::move(spareMarks.back());
        spareMarks.pop_back();
      }
    }
    if (marks.empty()) marks.assign(in.textCount(), 0);
    std::vector<FirstUse>& uses = firstUses[begin / kLinksPerRange];
    for (size_t k = begin; k < end; k++) {
      const LinkList::Stored& s = in.stored(k);
      if (!(marks[s.Source] & kAsSource)) {
        marks[s.Source] |= kAsSource;
        uses.push_back({s.Source, false});
      }
      if (!(marks[s.Target] & kAsTarget)) {
        marks[s.Target] |= kAsTarget;
        uses.push_back({s.Target, true});
      }
    }
    for (const FirstUse& u : uses) marks[u.text] = 0;
    std::lock_guard<std::mutex> lk(marksMu);
    spareMarks.push_back(std::move(marks));
  });
  std::vector<std::vector<uint8_t>>().swap(spareMarks);

  auto factsOf = [&](uint32_t t) -> const auto& {
    if (!update.facts[t]) update.facts[t] = &lookup.facts(in.textAt(t));
    return *update.facts[t];
  };
  for (std::vector<FirstUse>& uses : firstUses) {
    for (const FirstUse& u : uses) {
      const uint32_t t = u.text;
      if (!u.asTarget) {
        factsOf(t);
        continue;
      }
      if (update.formOf[t] != kNoForm) continue;
      const std::string_view form = factsOf(t).form;
      update.formOf[t] = form == in.textAt(t) ? t : texts.textNumber(std::string(form));
    }
    std::vector<FirstUse>().swap(uses);
  }
  return update;
}

// The link graph's edges of the view's records as the update makes them, collected on several
// threads and joined in link order.
void collectEdges(const LinkList::View& in, const LinkList& texts, const ViewedLinkUpdate& update, LinkGraph& graph) {
  const LinkList::View words = texts.view();  // the texts of the updated records
  const size_t n = in.size();
  constexpr size_t kLinksPerRange = size_t{1} << 16;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> edges((n + kLinksPerRange - 1) / kLinksPerRange);
  parallelRanges(n, kLinksPerRange, [&](size_t begin, size_t end) {
    std::vector<std::pair<int32_t, int32_t>>& piece = edges[begin / kLinksPerRange];
    for (size_t k = begin; k < end; k++) {
      LinkList::Stored s = in.stored(k);
      update.texts(s);
      const int64_t from = update.facts[s.Source]->firstPage, to = update.facts[s.Target]->firstPage;
      if (from >= 0 && to >= 0 && isFollowedLink(s.IsInternal, s.Nofollow, words.textAt(s.LinkType), words.textAt(s.Type))) {
        piece.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(to));
      }
    }
  });
  size_t total = 0;
  for (const auto& piece : edges) total += piece.size();
  graph.edges.reserve(total);
  for (auto& piece : edges) {
    graph.edges.insert(graph.edges.end(), piece.begin(), piece.end());
    std::vector<std::pair<int32_t, int32_t>>().swap(piece);
  }
}

// The same for the records of a frozen view, stored enriched in `out`, a new list that starts
// with the view's texts under their numbers; the records are made on several threads.
void enrichLinks(CrawlLookup& lookup, const LinkList::View& in, LinkList& out, LinkGraph& graph) {
  setPageNodes(lookup, graph);
  out = LinkList::withTextsOf(in);
  const ViewedLinkUpdate update = viewedLinkUpdate(lookup, in, out);
  collectEdges(in, out, update, graph);
  out.assignRecords(in.size(), [&](size_t k) {
    LinkList::Stored s = in.stored(k);
    update(s, out);
    return s;
  });
}

// The enrichment with the links enriched by enrichLinks(lookup, graph), which stores them in
// out.Links.
template <class EnrichLinks, class Out>
void enrichCrawl(std::vector<PageResult> internal, const std::vector<PageResult>& external, EnrichLinks&& enrichLinks,
                 const std::vector<std::string>& sitemapURLs, Out& out) {
  for (PageResult& p : internal) resetDerived(p);
  {
    CrawlLookup lookup(internal, external);
    std::vector<double> scores;
    {
      LinkGraph graph;
      enrichLinks(lookup, graph);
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
  out.Links = std::move(links);
  enrichCrawl(
      std::move(internal), external, [&](CrawlLookup& lookup, LinkGraph& graph) { enrichLinks(lookup, out.Links, graph); },
      sitemapURLs, out);
  return out;
}

EnrichedCrawlList enrichCrawlDataFromList(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                                          const LinkList::View& links, const std::vector<std::string>& sitemapURLs) {
  EnrichedCrawlList out;
  enrichCrawl(
      std::move(internal), external, [&](CrawlLookup& lookup, LinkGraph& graph) { enrichLinks(lookup, links, out.Links, graph); },
      sitemapURLs, out);
  return out;
}

EnrichedCrawlPages enrichCrawlDataUpdatingList(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                                               LinkList::View links, const std::vector<std::string>& sitemapURLs,
                                               const LinkListUpdater& updateLinks) {
  EnrichedCrawlPages out;
  // The look-ups keep views of the link texts they were given: those texts stay alive until the
  // enrichment ends, whatever becomes of the list.
  const LinkList::View texts = links.textsOnly();
  enrichCrawl(
      std::move(internal), external,
      [&](CrawlLookup& lookup, LinkGraph& graph) {
        setPageNodes(lookup, graph);
        LinkList updatedTexts = LinkList::withTextsOf(links);
        const ViewedLinkUpdate update = viewedLinkUpdate(lookup, links, updatedTexts);
        collectEdges(links, updatedTexts, update, graph);
        updateLinks(std::move(links), std::move(updatedTexts), update);
      },
      sitemapURLs, out);
  return out;
}

}  // namespace zv
