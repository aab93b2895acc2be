#pragma once
// Link score of every crawled page: PageRank with damping 0.85 over the followed internal
// links, 18 iterations, without redistribution of the share of pages that link nowhere.

#include <string>
#include <unordered_map>
#include <vector>

#include "state/types.h"

namespace zv {

// Page URL -> score; empty when there are no pages.
std::unordered_map<std::string, double> computeLinkScores(const std::vector<PageResult>& pages,
                                                          const std::vector<LinkRecord>& links);

// The same scores by page position: element i is the score of pages[i].URL.
std::vector<double> pageLinkScores(const std::vector<PageResult>& pages, const std::vector<LinkRecord>& links);

}  // namespace zv
