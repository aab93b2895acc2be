/*
 * Groups page positions by normalised key text, drops groups of one and flattens the rest into a
 * list of indices. The table functions only differ in what they make of that list: copied rows,
 * shared pointers or the positions themselves.
 */
#include "analysis/dupes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"

namespace zv {
namespace {

// Indices of the table's pages, in table order.
template <class PageAt>
std::vector<size_t> dupeOrder(size_t n, PageAt pageAt, const DupeKey& key) {
  // Holds a position in groups rather than a pointer, because groups may move its elements as it
  // grows.
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<size_t>> groups;  // in order of their first page
  for (size_t i = 0; i < n; ++i) {
    const PageResult& page = pageAt(i);
    if (page.Status != 200) continue;
    std::string k = utf8::toLower(utf8::collapseSpace(key(page)));
    if (k.empty()) continue;
    // A new key stores the size before the append below, so the first distinct key gets 0 and the
    // second 1.
    auto [it, added] = groupOf.try_emplace(std::move(k), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::vector<const std::vector<size_t>*> kept;
  for (const auto& g : groups)
    if (g.size() > 1) kept.push_back(&g);
  // Sizes 2, 3, 2 become 3, 2, 2; stability keeps the two equal groups in first-seen order.
  std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  std::vector<size_t> order;
  for (const auto* g : kept) order.insert(order.end(), g->begin(), g->end());
  return order;
}

}  // namespace

std::string titleKey(const PageResult& page) { return page.Title; }
std::string descKey(const PageResult& page) { return page.Desc; }

std::vector<size_t> dupeTableOrder(const std::vector<PageResult>& pages, const DupeKey& key) {
  // Without the spelled-out reference return type the lambda would copy each page.
  return dupeOrder(pages.size(), [&](size_t i) -> const PageResult& { return pages[i]; }, key);
}

std::vector<PageResult> buildDupeTable(const std::vector<PageResult>& pages, const DupeKey& key) {
  std::vector<PageResult> out;
  for (size_t i : dupeTableOrder(pages, key)) out.push_back(pages[i]);
  return out;
}

std::vector<SharedPage> buildDupeTable(const std::vector<SharedPage>& pages, const DupeKey& key) {
  std::vector<SharedPage> out;
  for (size_t i : dupeOrder(pages.size(), [&](size_t i) -> const PageResult& { return *pages[i]; }, key))
    out.push_back(pages[i]);
  return out;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    std::string_view v = utf8::trimSpace(t);
    // Case counts here: " b", "b" and "B" give "B", "b".
    if (v.empty() || !seen.insert(v).second) continue;
    out.emplace_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zv
