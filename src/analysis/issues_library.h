#pragma once
// The issue library: one record per issue code with its affected URLs, the catalogue texts,
// evidence and a one-line report text, derived from the site information, the enriched pages
// and the four diagnostic tables.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/text_map.h"
#include "state/types.h"

namespace re2 {
class RE2;
}

namespace zv {

// The start-up tables of the title checks: the expression that splits a text into words
// ("[^\p{L}\p{N}]+") and the 23 stop words that never count as significant.
const re2::RE2& wordSplitPattern();
const std::unordered_set<std::string_view>& titleStopWords();

// Working sets of one build: issue code -> its URLs. A code may hold a URL more than once;
// records list each URL once.
using IssueSets = TextMap<std::vector<std::string>>;

// Adds the trimmed, non-empty URLs under the trimmed code; the code's set is made even when
// no URL is added. An empty code adds nothing.
void addIssue(IssueSets& sets, std::string_view code, const std::vector<std::string>& urls);
void addIssue(IssueSets& sets, std::string_view code, std::string_view url);

// The text lower-cased, its first n words joined by single blanks; empty without words.
std::string textFingerprint(std::string_view text, size_t n);

// Title and first heading share less than half of their significant words.
bool titleH1Mismatch(std::string_view title, std::string_view h1);

// Evidence map of one record; urls arrive sorted.
nlohmann::json issueEvidence(const std::string& code, const std::vector<std::string>& urls,
                             const std::vector<PageResult>& pages, const SiteInfo& site);

// The sorted library. Never fails.
std::vector<IssueRecord> buildIssuesLibrary(const SiteInfo& site, const std::vector<PageResult>& pages,
                                            const std::vector<RedirectIssue>& redirects,
                                            const std::vector<CanonicalIssue>& canonicals,
                                            const std::vector<HreflangIssue>& hreflangs,
                                            const std::vector<SitemapIssue>& sitemaps);

// Builds the library over one consistent copy of the current crawl held by the application
// state, stores it there (replaceIssues) and returns it as built.
std::vector<IssueRecord> rebuildIssuesFromState();

}  // namespace zv
