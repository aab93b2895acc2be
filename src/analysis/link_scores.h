#pragma once
// Link score of every crawled page: PageRank with damping 0.85 over the followed internal
// links, 18 iterations, without redistribution of the share of pages that link nowhere.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state/types.h"

namespace zv {

// Page URL -> score; empty when there are no pages.
std::unordered_map<std::string, double> computeLinkScores(const std::vector<PageResult>& pages,
                                                          const std::vector<LinkRecord>& links);

// The same scores by page position: element i is the score of pages[i].URL.
std::vector<double> pageLinkScores(const std::vector<PageResult>& pages, const std::vector<LinkRecord>& links);

// A link that can be an edge: internal, followed and of a followed kind (none, "html" or
// "image", from the first non-blank of LinkType and Type). It is one when both its Source and
// its Target are exactly the URL of a crawled page.
bool isFollowedLink(const LinkRecord& link);
// The same from those four fields of a link.
bool isFollowedLink(bool internal, bool nofollow, const std::string& linkType, const std::string& type);

// The link graph by page position: a node is named by the first page with its URL, pageNode[i]
// is the node of pages[i], and edges are (from node, to node) in link order.
struct LinkGraph {
  std::vector<int32_t> pageNode;
  std::vector<std::pair<int32_t, int32_t>> edges;
};
// pageLinkScores over a graph built by the caller.
std::vector<double> linkGraphScores(const LinkGraph& graph);

}  // namespace zv
