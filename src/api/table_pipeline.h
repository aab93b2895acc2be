#pragma once
// One page of a filtered, searched and sorted result table. The rows are visited one at a time
// through a row reader (table_rows.h); what a request keeps beyond the list itself is the
// position of every row that passes and, when it sorts, one sort key per such row. Where the
// facts of a row are kept (table_row_facts.h), a row they rule out is passed over unread; where
// the rows' texts are kept (row_facts_cache.h), a search of texts alone is decided from them, and
// a row that the facts pass on its tab's default and the kept texts on the search is taken
// unread.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/table_filters.h"
#include "api/table_query.h"
#include "api/table_row_facts.h"
#include "api/table_rows.h"
#include "api/table_values.h"
#include "base/utf8.h"

namespace zv::table {

struct PageOutcome {
  std::vector<uint32_t> positions;  // the page: positions in the list, in sorted order
  int64_t total = 0;                // rows that pass the filter and the search
};

// The duplicate set of a tab over the whole list; load(i, row) points the row at item i.
template <class Row, class Load>
DuplicateSet duplicateFilterValues(std::string_view tab, size_t n, Row& row, Load&& load) {
  DuplicateSet out;
  const char field = duplicateFieldOfTab(tab);
  if (field == 0) return out;
  out.active = true;
  std::unordered_map<std::string, uint32_t> seen;
  for (size_t i = 0; i < n; ++i) {
    load(i, row);
    std::string key = duplicateKeyOf(row, field);
    if (!key.empty()) ++seen[std::move(key)];
  }
  for (auto& [text, count] : seen) {
    if (count > 1) out.values.insert(text);
  }
  return out;
}

// Stable sort of positions by their keys that stays within bounds whatever the comparison says
// (numeric texts mixed with other texts under one key are no consistent order).
void stableSortByKeys(std::vector<uint32_t>& order, const std::vector<SortKey>& keys, bool ascending);

// Which derived length a sort field names: the character counts of title, description and URL.
enum class DerivedLength { None, Title, Description, URL };
DerivedLength derivedLengthOf(std::string_view field);

// The sort key of a row under the sort field (token) or the derived length it names.
template <class Row>
void makeRowSortKey(Row& row, DerivedLength derived, const typename Row::Token& token, SortKey& k, std::string& buf) {
  if (derived != DerivedLength::None) {
    const Key of = derived == DerivedLength::Title ? Key::title
                   : derived == DerivedLength::Description ? Key::description
                                                            : Key::url;
    makeSortKey(Value::ofNumber(static_cast<double>(utf8::runeCount(stringValue(row.get(of), buf)))), k, buf);
  } else {
    makeSortKey(row.at(token), k, buf);
  }
}

// The positions 0..keys.size()-1 in the stable order of their keys, when the keys are one
// consistent order (all numbers, or none); false for numbers mixed with other texts, whose order
// depends on the rows sorted together.
bool stableOrderOfAll(const std::vector<SortKey>& keys, bool ascending, std::vector<uint32_t>& order);

// Rows of which no facts are kept.
struct NoRowFacts {
  const RowFacts* operator()(size_t, unsigned) const { return nullptr; }
};

// facts(i, parts): the kept facts of item i with the given parts (RowFactsPart), or null; and,
// where facts has them, facts.keptTexts(search): for how many rows from the first the kept
// texts decide a search of texts alone, and facts.textsHold(i, search) for those rows; and
// facts.sortedOrder(sort, keyOf): every row in the stable order of its key under the sort
// (keyOf(i, key) makes row i's key), kept between requests, or null.
template <class Row, class Load, class Facts = NoRowFacts>
PageOutcome filterSortPage(std::string_view tab, size_t n, Row& row, Load&& load, const TableQuery& q,
                           Facts&& facts = Facts{}) {
  PageOutcome out;
  const std::string_view kw = utf8::trimSpace(q.filter);
  // The duplicate set serves the "duplicate" keyword alone.
  const DuplicateSet dupes = kw == "duplicate" ? duplicateFilterValues(tab, n, row, load) : DuplicateSet{};

  // What the kept facts can rule out: a row failing the tab default, and a row lacking a gram
  // of the search text.
  const TabRule rule = tabRuleOf(tab);
  const bool byRule = (kw.empty() || kw == "all") && rule != TabRule::Every;
  SearchGrams needle;
  const bool byGrams = !q.search.empty() && searchGramsOf(q.search, needle);
  const unsigned parts = (byRule ? kTabFacts : 0u) | (byGrams ? kSearchFacts : 0u);

  const SortRequest sort = parseSortParam(q.sort);
  const bool sorting = !sort.field.empty();
  const DerivedLength derived = derivedLengthOf(sort.field);
  const auto token = Row::resolve(sort.field);
  std::string buf;

  // Every row in sorted order, when kept: the rows that pass come out sorted.
  const std::vector<uint32_t>* sortedAll = nullptr;
  if constexpr (requires { facts.sortedOrder(sort, [](size_t, SortKey&) {}); }) {
    if (sorting) {
      sortedAll = facts.sortedOrder(sort, [&](size_t i, SortKey& k) {
        load(i, row);
        makeRowSortKey(row, derived, token, k, buf);
      });
      if (sortedAll && sortedAll->size() != n) sortedAll = nullptr;
    }
  }
  const bool keying = sorting && !sortedAll;

  // The rows whose search the kept texts decide.
  size_t decided = 0;
  if constexpr (requires { facts.keptTexts(q.search); }) {
    if (searchOfTextsAlone(q.search)) decided = facts.keptTexts(q.search);
  }
  const bool byDefault = kw.empty() || kw == "all";

  std::vector<uint32_t> kept;
  std::vector<SortKey> keys;
  std::string haystack;
  for (size_t at = 0; at < n; ++at) {
    const size_t i = sortedAll ? (*sortedAll)[at] : at;
    // Whether the row is known to pass its tab's default.
    bool passesDefault = byDefault && rule == TabRule::Every;
    if (byRule || byGrams) {
      if (const RowFacts* f = facts(i, parts)) {
        if (byRule && !f->passesTabRule(rule)) continue;
        if (byGrams && !f->grams.holdsAll(needle)) continue;
        if (byRule) passesDefault = true;
      }
    }
    const bool searchKnown = i < decided;
    if constexpr (requires { facts.textsHold(i, q.search); }) {
      if (searchKnown && !facts.textsHold(i, q.search)) continue;
    }
    if ((searchKnown || q.search.empty()) && passesDefault && !keying) {
      kept.push_back(static_cast<uint32_t>(i));
      continue;
    }
    load(i, row);
    if (searchKnown ? !matchesTableRowWithDuplicates(tab, q.filter, {}, row, dupes, haystack)
                    : !matchesTableRowWithDuplicates(tab, q.filter, q.search, row, dupes, haystack)) {
      continue;
    }
    kept.push_back(static_cast<uint32_t>(i));
    if (!keying) continue;
    makeRowSortKey(row, derived, token, keys.emplace_back(), buf);
  }
  out.total = static_cast<int64_t>(kept.size());

  std::vector<uint32_t> order(kept.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  if (keying) {
    stableSortByKeys(order, keys, sort.ascending);
    keys.clear();
    keys.shrink_to_fit();
  }

  if (q.offset >= out.total) return out;
  const int64_t end = std::min(out.total, q.offset + std::min<int64_t>(q.limit, out.total - q.offset));
  out.positions.reserve(static_cast<size_t>(end - q.offset));
  for (int64_t i = q.offset; i < end; ++i) out.positions.push_back(kept[order[static_cast<size_t>(i)]]);
  return out;
}

}  // namespace zv::table
