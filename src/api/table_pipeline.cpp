/*
 * Turns tab and sort-field names into the rule, duplicate field or derived length the pipeline
 * works with, and sorts row positions by keys made beforehand. The lookups compare names exactly
 * and give a neutral answer for one they do not list, so an unlisted tab holds every row. Sorting
 * rearranges indexes and leaves the keys where they are, so each entry of the order must be a
 * valid index into the key vector.
 */
#include "api/table_pipeline.h"

#include <algorithm>

namespace zv::table {

TabRule tabRuleOf(std::string_view tab) {
  static const std::pair<std::string_view, TabRule> kRules[] = {
      {"titles", TabRule::Titles},         {"descriptions", TabRule::Descriptions}, {"h2", TabRule::H2},
      {"images", TabRule::Images},         {"content", TabRule::Content},           {"keywords", TabRule::Keywords},
      {"hreflang", TabRule::Hreflang},     {"amp", TabRule::AMP},                   {"custom", TabRule::Custom},
      {"security", TabRule::Security},     {"sitemaps", TabRule::Sitemaps},         {"directives", TabRule::Directives},
      {"javascript", TabRule::JavaScript}, {"pagination", TabRule::Pagination},     {"structured", TabRule::Structured},
  };
  for (const auto& [name, rule] : kRules) {
    if (name == tab) return rule;
  }
  return TabRule::Every;
}

char duplicateFieldOfTab(std::string_view tab) {
  if (tab == "titles" || tab == "titleDupes") return 't';
  if (tab == "descriptions" || tab == "descDupes") return 'd';
  return 0;
}

DerivedLength derivedLengthOf(std::string_view field) {
  if (field == "_tlen") return DerivedLength::Title;
  if (field == "_dlen") return DerivedLength::Description;
  if (field == "_url_len") return DerivedLength::URL;
  return DerivedLength::None;
}

bool stableOrderOfAll(const std::vector<SortKey>& keys, bool ascending, std::vector<uint32_t>& order) {
  const size_t numbers = static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [](const SortKey& k) { return k.isNumber; }));
  // Mixed keys are refused before the order is touched, so on false the caller's vector keeps its
  // old content. No keys at all count as consistent and give an empty order.
  if (numbers != 0 && numbers != keys.size()) return false;
  order.resize(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  stableSortByKeys(order, keys, ascending);
  return true;
}

void stableSortByKeys(std::vector<uint32_t>& order, const std::vector<SortKey>& keys, bool ascending) {
  const size_t n = order.size();
  if (n < 2) return;
  // Bottom-up merge sort: runs of 16 by insertion, then merges of doubling width. Every step
  // moves within the bounds of its runs, so any answer of the comparison is safe; an item moves
  // ahead of an earlier one only when it sorts strictly before it.
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      const uint32_t item = order[i];
      size_t j = i;
      while (j > lo && sortsBefore(keys[item], keys[order[j - 1]], ascending)) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = item;
    }
  }
  std::vector<uint32_t> tmp(n);
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds stop at n. With 40 items the runs of 16, 16 and 8 become 32 and 8, then 40;
      // the lone 8 has an empty right half and is copied across unchanged, which the swap below
      // relies on.
      const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) {
        // Equal keys take the left item, which keeps the sort stable.
        if (sortsBefore(keys[order[b]], keys[order[a]], ascending)) {
          tmp[o++] = order[b++];
        } else {
          tmp[o++] = order[a++];
        }
      }
      while (a < mid) tmp[o++] = order[a++];
      while (b < hi) tmp[o++] = order[b++];
    }
    order.swap(tmp);
  }
}

}  // namespace zv::table
