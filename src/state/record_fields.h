#pragma once
// The fields of a record as its JSON writer lists them, for code that reads a record's values by
// their JSON keys without writing the record (the result tables filter, search and sort rows
// this way). Each slot names the key, the member's kind and place in the record, and the rule
// by which the writer leaves an empty value out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/packed_text.h"
#include "state/types.h"

namespace zv {

enum class FieldKind : unsigned char { Text, Packed, PackedTexts, Int, Double, Bool, Texts, Object };

struct FieldSlot {
  std::string_view key;
  FieldKind kind;
  size_t offset;  // of the member inside the record
  json::Emit emit;

  template <class T, class R>
  const T& member(const R& record) const {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&record) + offset);
  }
};

// The slots of a record kind, in the order the writer writes them. Defined for the records that
// the result tables show.
template <class R>
const std::vector<FieldSlot>& recordFields();

template <> const std::vector<FieldSlot>& recordFields<PageResult>();
template <> const std::vector<FieldSlot>& recordFields<LinkRecord>();
template <> const std::vector<FieldSlot>& recordFields<IssueRecord>();
template <> const std::vector<FieldSlot>& recordFields<CompareRow>();
template <> const std::vector<FieldSlot>& recordFields<RedirectIssue>();
template <> const std::vector<FieldSlot>& recordFields<CanonicalIssue>();
template <> const std::vector<FieldSlot>& recordFields<HreflangIssue>();
template <> const std::vector<FieldSlot>& recordFields<SitemapIssue>();

namespace json {
// The light form of a page row: written as write(w, p) writes it with its inlink count replaced,
// the ten heavy fields (outlink, outside-link and resource lists, header and cookie texts, the
// source and rendered snippets, the two artifact paths, the screenshot) left out, the text
// snippet cut to its first kLightSnippetBytes bytes and the crawl path to its first
// kLightPathEntries entries. Nothing of the row is copied.
inline constexpr size_t kLightSnippetBytes = 240;
inline constexpr size_t kLightPathEntries = 8;
void writeLight(Writer& w, const PageResult& p, int64_t inlinks);
// Whether a page row's field is one of the ten the light form leaves out.
bool isHeavyPageField(std::string_view key);
}  // namespace json

}  // namespace zv
