#pragma once
// The post-crawl enrichment pass over a crawl's pages and link records: derived link fields,
// link scores, sitemap membership and the redirect, canonical, hreflang and sitemap checks.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "state/link_list.h"
#include "state/types.h"

namespace zv {

// The enriched pages and links with the four diagnostic tables; Links is a std::vector of
// LinkRecord or a LinkList, as the entry point took them.
template <class LinkContainer>
struct EnrichedCrawlOf {
  std::vector<PageResult> Internal;
  LinkContainer Links;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
};
using EnrichedCrawl = EnrichedCrawlOf<std::vector<LinkRecord>>;
using EnrichedCrawlList = EnrichedCrawlOf<LinkList>;
// The enriched pages and the four tables, the link records having been enriched where they are.
using EnrichedCrawlPages = EnrichedCrawlOf<std::monostate>;

// Stores the enriched form of the records of a frozen view of a link list: called with the view
// (to be let go of before the records are changed, so that they need no copy), a list made
// withTextsOf the view that holds the texts the enriched records name, and the change that makes
// a record its enriched form (given the record and the list that holds it), safe to use on
// several threads at once (see AppState::updateLinks).
using LinkRecordUpdate = std::function<void(LinkList::Stored&, LinkList&)>;
using LinkListUpdater = std::function<void(LinkList::View, LinkList, const LinkRecordUpdate&)>;

// Works on the lists it is given (pass copies or moved lists) and returns them enriched with
// the four diagnostic tables. Never fails; running it again on its output gives the same result.
EnrichedCrawl enrichCrawlData(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                              std::vector<LinkRecord> links, const std::vector<std::string>& sitemapURLs);

// The same with the link records read from a frozen view of a link list (which is left as it
// is) and the enriched records stored in a new list, in the same order, that starts with the
// view's texts (sharing what the view's list no longer appends to): the result equals
// enrichCrawlData's on links.toVector() record for record, without a whole-record copy of every
// link. The records are made on several threads.
EnrichedCrawlList enrichCrawlDataFromList(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                                          const LinkList::View& links, const std::vector<std::string>& sitemapURLs);

// The same with the link records enriched where they are kept: updateLinks is called once, while
// the pages are enriched, with the view and what it takes to give each viewed record the form
// enrichCrawlDataFromList would give it; Links of the result is empty.
EnrichedCrawlPages enrichCrawlDataUpdatingList(std::vector<PageResult> internal, const std::vector<PageResult>& external,
                                               LinkList::View links, const std::vector<std::string>& sitemapURLs,
                                               const LinkListUpdater& updateLinks);

}  // namespace zv
