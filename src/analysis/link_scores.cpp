#include "analysis/link_scores.h"

#include <cstdint>
#include <string_view>

#include "analysis/checks.h"
#include "state/utf8.h"

namespace zv {

namespace {

constexpr int kIterations = 18;
constexpr double kDamping = 0.85;
constexpr double kBase = 0.15;

// Followed kinds: no kind at all, "html" or "image" (the first non-blank of LinkType and Type).
bool followedKind(const LinkRecord& l) {
  const std::string& kind = !utf8::isBlank(l.LinkType) ? l.LinkType : l.Type;
  if (kind.empty() || kind == "html" || kind == "image") return true;
  if (utf8::isBlank(kind)) return true;
  const std::string lower = utf8::toLower(kind);
  return lower == "html" || lower == "image";
}

}  // namespace

std::vector<double> pageLinkScores(const std::vector<PageResult>& pages, const std::vector<LinkRecord>& links) {
  const size_t n = pages.size();
  if (n == 0) return {};

  // Nodes are the distinct exact URLs; several pages may share one node.
  TextViewMap<int32_t> nodeOf;
  nodeOf.reserve(n);
  std::vector<int32_t> pageNode(n);
  for (size_t i = 0; i < n; i++) {
    auto [it, inserted] = nodeOf.try_emplace(pages[i].URL, static_cast<int32_t>(nodeOf.size()));
    pageNode[i] = it->second;
  }
  const size_t nodes = nodeOf.size();
  auto lookup = [&](const std::string& url) -> int32_t {
    auto it = nodeOf.find(url);
    return it == nodeOf.end() ? -1 : it->second;
  };

  // Edges in link order; links of one page usually come together, so the source is cached.
  std::vector<int32_t> from, to;
  from.reserve(links.size());
  to.reserve(links.size());
  const std::string* lastSource = nullptr;
  int32_t lastNode = -1;
  for (const LinkRecord& l : links) {
    if (!l.IsInternal || l.Nofollow || !followedKind(l)) continue;
    if (!lastSource || *lastSource != l.Source) {
      lastSource = &l.Source;
      lastNode = lookup(l.Source);
    }
    if (lastNode < 0) continue;
    const int32_t t = lookup(l.Target);
    if (t < 0) continue;
    from.push_back(lastNode);
    to.push_back(t);
  }

  // Out-edges per node, in edge order.
  std::vector<int64_t> start(nodes + 1, 0);
  for (int32_t f : from) start[static_cast<size_t>(f) + 1]++;
  for (size_t i = 0; i < nodes; i++) start[i + 1] += start[i];
  std::vector<int32_t> targets(to.size());
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (size_t e = 0; e < from.size(); e++) targets[static_cast<size_t>(fill[static_cast<size_t>(from[e])]++)] = to[e];
  }
  from.clear();
  from.shrink_to_fit();
  to.clear();
  to.shrink_to_fit();

  const double dn = static_cast<double>(n);
  std::vector<double> score(nodes, 1.0 / dn), next(nodes);
  for (int it = 0; it < kIterations; it++) {
    std::fill(next.begin(), next.end(), kBase / dn);
    for (size_t i = 0; i < n; i++) {
      const size_t u = static_cast<size_t>(pageNode[i]);
      const int64_t b = start[u], e = start[u + 1];
      if (b == e) continue;
      const double share = score[u] * kDamping / static_cast<double>(e - b);
      for (int64_t k = b; k < e; k++) next[static_cast<size_t>(targets[static_cast<size_t>(k)])] += share;
    }
    score.swap(next);
  }

  std::vector<double> out(n);
  for (size_t i = 0; i < n; i++) out[i] = score[static_cast<size_t>(pageNode[i])];
  return out;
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
