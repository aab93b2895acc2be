/*
 * Scores pages by how followed internal links pass weight between them. pageLinkScores reduces
 * URLs to page positions and links to edges, linkGraphScores iterates over that graph, and
 * computeLinkScores keys the result by URL. Pages with the same URL share one node, the first such
 * page, so they get the same score.
 */
#include "analysis/link_scores.h"

#include <algorithm>
#include <string_view>

#include "base/text_index.h"
#include "base/utf8.h"

namespace zv {

namespace {

// A fixed number of rounds; there is no convergence test, so changing it changes the scores.
constexpr int kIterations = 18;
constexpr double kDamping = 0.85;
// Equals 1 - kDamping; change the two together.
constexpr double kBase = 0.15;

}  // namespace

bool isFollowedLink(const LinkRecord& l) { return isFollowedLink(l.IsInternal, l.Nofollow, l.LinkType, l.Type); }

bool isFollowedLink(bool internal, bool nofollow, const std::string& linkType, const std::string& type) {
  if (!internal || nofollow) return false;
  // The usual kinds first; they are not blank, so LinkType decides.
  if (linkType == "html" || linkType == "image") return true;
  // A non-blank LinkType wins even when Type would qualify: "script" with Type "html" is not
  // followed.
  const std::string& kind = !utf8::isBlank(linkType) ? linkType : type;
  if (kind.empty() || kind == "html" || kind == "image") return true;
  if (utf8::isBlank(kind)) return true;
  const std::string lower = utf8::toLower(kind);
  return lower == "html" || lower == "image";
}

// Node numbers must lie in 0..n-1, as they index the arrays unchecked. Edges are grouped by
// source: for n = 3 and edges (0,1), (0,2), (2,0), start becomes 0, 2, 2, 3, so node 1 has the
// empty range 2..2.
std::vector<double> linkGraphScores(const LinkGraph& graph) {
  const size_t n = graph.pageNode.size();
  if (n == 0) return {};

  // Out-edges per node, in edge order.
  std::vector<int64_t> start(n + 1, 0);
  for (const auto& e : graph.edges) start[static_cast<size_t>(e.first) + 1]++;
  for (size_t i = 0; i < n; i++) start[i + 1] += start[i];
  std::vector<int32_t> targets(graph.edges.size());
  {
    // Write cursors are a copy, because start must keep the range bounds for the rounds below.
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (const auto& e : graph.edges) targets[static_cast<size_t>(fill[static_cast<size_t>(e.first)]++)] = e.second;
  }

  // Every page row passes on its node's share, so a URL listed twice passes it twice.
  const double dn = static_cast<double>(n);
  std::vector<double> score(n, 1.0 / dn), next(n);
  for (int it = 0; it < kIterations; it++) {
    std::fill(next.begin(), next.end(), kBase / dn);
    for (size_t i = 0; i < n; i++) {
      const size_t u = static_cast<size_t>(graph.pageNode[i]);
      const int64_t b = start[u], e = start[u + 1];
      // Also avoids a division by zero for nodes without out-edges.
      if (b == e) continue;
      // Repeated links count separately. With two pages and one link A to B, A settles at 0.15 / 2
      // = 0.075 and B at 0.075 + 0.85 * 0.075 = 0.13875.
      const double share = score[u] * kDamping / static_cast<double>(e - b);
      for (int64_t k = b; k < e; k++) next[static_cast<size_t>(targets[static_cast<size_t>(k)])] += share;
    }
    score.swap(next);
  }

  std::vector<double> out(n);
  for (size_t i = 0; i < n; i++) out[i] = score[static_cast<size_t>(graph.pageNode[i])];
  return out;
}

std::vector<double> pageLinkScores(const std::vector<PageResult>& pages, const std::vector<LinkRecord>& links) {
  const size_t n = pages.size();
  if (n == 0) return {};

  LinkGraph graph;
  TextIndex urls(n);
  std::vector<int32_t> firstPage;
  firstPage.reserve(n);
  graph.pageNode.resize(n);
  for (size_t i = 0; i < n; i++) {
    bool added = false;
    const uint32_t id = urls.insert(pages[i].URL, &added);
    // Relies on the index numbering new texts 0, 1, 2 and so on. URLs A, B, A give pageNode 0, 1,
    // 0.
    if (added) firstPage.push_back(static_cast<int32_t>(i));
    graph.pageNode[i] = firstPage[id];
  }
  auto node = [&](const std::string& url) -> int32_t {
    const uint32_t id = urls.find(url);
    return id == TextIndex::kNone ? -1 : firstPage[id];
  };

  // Links of one page usually come together, so the source is cached.
  graph.edges.reserve(links.size());
  const std::string* lastSource = nullptr;
  int32_t lastNode = -1;
  for (const LinkRecord& l : links) {
    if (!isFollowedLink(l)) continue;
    // A source that is no crawled page is cached as well, as -1.
    if (!lastSource || *lastSource != l.Source) {
      lastSource = &l.Source;
      lastNode = node(l.Source);
    }
    if (lastNode < 0) continue;
    const int32_t t = node(l.Target);
    if (t >= 0) graph.edges.emplace_back(lastNode, t);
  }
  return linkGraphScores(graph);
}

std::unordered_map<std::string, double> computeLinkScores(const std::vector<PageResult>& pages,
                                                          const std::vector<LinkRecord>& links) {
  std::unordered_map<std::string, double> out;
  const std::vector<double> scores = pageLinkScores(pages, links);
  out.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); i++) out[pages[i].URL] = scores[i];
  return out;
}

}  // namespace zv
