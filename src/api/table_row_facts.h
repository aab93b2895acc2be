#pragma once
// What a page row's search can find and which tab defaults it passes, worked out once for a row
// so that later requests can pass over the rows that cannot match without reading them: a row
// whose texts lack a byte or a pair of bytes of the search text cannot hold it. Rows are
// immutable once stored, so their facts stay true while the row lives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/table_filters.h"
#include "api/table_values.h"
#include "base/utf8.h"

namespace zv::table {

// A set of the grams of lower-cased texts (each byte, and each two adjacent bytes of one text),
// hashed into 512 bits.
class SearchGrams {
 public:
  void addText(std::string_view lowered) {
    const auto* p = reinterpret_cast<const unsigned char*>(lowered.data());
    for (size_t i = 0; i < lowered.size(); ++i) {
      set(p[i]);
      if (i + 1 < lowered.size()) set(256u + (static_cast<uint32_t>(p[i]) << 8 | p[i + 1]));
    }
  }
  // Whether every gram of other is here too.
  bool holdsAll(const SearchGrams& other) const {
    for (size_t w = 0; w < bits_.size(); ++w) {
      if ((bits_[w] & other.bits_[w]) != other.bits_[w]) return false;
    }
    return true;
  }

 private:
  void set(uint32_t gram) {
    const uint32_t h = (gram * 0x9E3779B1u) >> 23;  // 9 bits
    bits_[h >> 6] |= uint64_t{1} << (h & 63);
  }
  std::array<uint64_t, 8> bits_{};
};

// The two parts of a row's facts, worked out each when first needed: the tab defaults cost
// little, the grams a reading of every text.
enum RowFactsPart : unsigned { kTabFacts = 1, kSearchFacts = 2, kAllFacts = 3 };

struct RowFacts {
  SearchGrams grams;  // of every text and list item of the row, lower-cased
  uint32_t tabs = 0;  // bit r: the row passes the default of TabRule r
  unsigned known = 0;  // the parts worked out

  bool has(unsigned parts) const { return (known & parts) == parts; }
  bool passesTabRule(TabRule rule) const { return rule == TabRule::Every || (tabs >> static_cast<unsigned>(rule) & 1); }
};

// fn(lowered) for each text and list item of the row, lower-cased, in the row's order: what a
// search of texts alone looks in. The texts live in lowered until the next call.
template <class Row, class F>
void forEachLoweredText(Row& row, std::string& lowered, F&& fn) {
  auto add = [&](std::string_view text) {
    lowered.clear();
    utf8::appendLower(lowered, text);
    fn(std::string_view(lowered));
  };
  row.forEachValue([&](const Value& v) {
    if (v.kind == Value::Kind::Text) {
      add(v.text);
    } else if (v.kind == Value::Kind::List) {
      for (size_t i = 0; i < v.count; ++i) add(v.items[i]);
    }
  });
}

// The given parts of the facts of the row as it reads now. Numbers and flags are left out of
// the grams: they depend on the copy a row is read from (its inlink count), and searchGramsOf
// never relies on them.
template <class Row>
void computeRowFacts(Row& row, RowFacts& out, unsigned parts = kAllFacts) {
  if (parts & kSearchFacts) {
    out.grams = SearchGrams{};
    std::string lowered;
    forEachLoweredText(row, lowered, [&](std::string_view text) { out.grams.addText(text); });
  }
  if (parts & kTabFacts) {
    out.tabs = 0;
    for (unsigned r = static_cast<unsigned>(TabRule::Every) + 1; r <= static_cast<unsigned>(TabRule::Structured); ++r) {
      if (matchesTabRule(static_cast<TabRule>(r), row)) out.tabs |= uint32_t{1} << r;
    }
  }
  out.known |= parts;
}

// The grams that every row the (lower-cased) search finds has among its texts: each piece of
// the search between blanks lies within one text or list item of the row. False when a piece
// may lie within a number or a flag instead, whose texts the rows' grams leave out.
inline bool searchGramsOf(std::string_view search, SearchGrams& out) {
  out = SearchGrams{};
  size_t at = 0;
  while (at <= search.size()) {
    size_t end = search.find(' ', at);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view piece = search.substr(at, end - at);
    if (!piece.empty()) {
      if (mayLieInNumberOrFlag(piece)) return false;
      out.addText(piece);
    }
    at = end + 1;
  }
  return true;
}

}  // namespace zv::table
