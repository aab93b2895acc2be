/*
 * Reads the fields of a stored record as table values, with the emit rule and kind of each field
 * deciding whether the result is absent, null or a value. A filter's Key is looked up in a slot
 * table built once per record type, while a key named by a request is searched by name. Page rows
 * first pass through a reader of their own, which shortens or drops some fields and leaves the
 * rest to the common one. Repaired texts and lists live in the row's scratch, so a value must not
 * be used after the row is reset.
 */
#include "api/table_rows.h"

#include <cmath>

namespace zv::table {

namespace {

// Made from the same list as the Key enum, so position k holds the name of Key k. The check below
// compares only the counts and would not notice two names swapped in a hand-kept copy.
constexpr std::string_view kKeyNames[] = {
#define ZV_KEY_NAME(name) #name,
    ZV_TABLE_KEYS(ZV_KEY_NAME)
#undef ZV_KEY_NAME
};
static_assert(std::size(kKeyNames) == kKeyCount);

template <class R>
std::array<int, kKeyCount> makeKeySlots() {
  std::array<int, kKeyCount> out;
  for (size_t k = 0; k < kKeyCount; ++k) out[k] = slotNamed<R>(kKeyNames[k]);
  return out;
}

// The member is read at the slot's offset as the type its kind names, so record must be of the
// type the slot was made for. 0 and false count as empty; a NaN does not, as it never equals 0.
bool emptyMember(const FieldSlot& s, const void* record) {
  const auto& rec = *static_cast<const char*>(record);
  switch (s.kind) {
    case FieldKind::Text: return s.member<std::string>(rec).empty();
    case FieldKind::Packed: return s.member<PackedText>(rec).empty();
    case FieldKind::PackedTexts: return s.member<PackedList>(rec).empty();
    case FieldKind::Int: return s.member<int64_t>(rec) == 0;
    case FieldKind::Double: return s.member<double>(rec) == 0;
    case FieldKind::Bool: return !s.member<bool>(rec);
    case FieldKind::Texts: return s.member<std::vector<std::string>>(rec).empty();
    case FieldKind::Object: {
      const auto& j = s.member<nlohmann::json>(rec);
      // An empty string or a 0 held in the JSON is not empty here.
      return j.is_null() || ((j.is_object() || j.is_array()) && j.empty());
    }
  }
  return false;
}

Value listValue(std::vector<std::string_view>& items) {
  Value v = Value::of(Value::Kind::List);
  v.items = items.data();
  v.count = items.size();
  return v;
}

// A number as the decoder reads the writer's text back (NaN and infinities are written as 0).
double decodedNumber(double d) { return std::isfinite(d) ? d : 0; }

}  // namespace

std::string_view keyName(Key k) { return kKeyNames[static_cast<size_t>(k)]; }

// A linear search in which the first match wins; the index is valid only for the field list of the
// same R.
template <class R>
int slotNamed(std::string_view name) {
  const auto& slots = recordFields<R>();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].key == name) return static_cast<int>(i);
  }
  return -1;
}

template <class R>
const std::array<int, kKeyCount>& keySlots() {
  static const std::array<int, kKeyCount> slots = makeKeySlots<R>();
  return slots;
}

Value slotValue(const FieldSlot& s, const void* record, Scratch& scratch) {
  // A field holding 0 is absent under OmitEmpty, a Number 0 under Always and null under the
  // remaining rule. This comes before the switch so that the cases below need not ask about
  // emptiness.
  if (s.emit != json::Emit::Always && emptyMember(s, record)) {
    return s.emit == json::Emit::OmitEmpty ? Value{} : Value::of(Value::Kind::Null);
  }
  const auto& rec = *static_cast<const char*>(record);
  switch (s.kind) {
    case FieldKind::Text:
      return Value::ofText(scratch.valid(s.member<std::string>(rec)));
    case FieldKind::Packed: {
      std::string& buf = scratch.text();
      return Value::ofText(scratch.valid(s.member<PackedText>(rec).view(buf)));
    }
    case FieldKind::PackedTexts: {
      std::string& buf = scratch.text();
      auto& items = scratch.list();
      s.member<PackedList>(rec).forEach(buf, [&](std::string_view item) { items.push_back(scratch.valid(item)); });
      return listValue(items);
    }
    case FieldKind::Int:
      // Whole numbers beyond 2^53 lose their last digits here, as they do in a JSON decoder that
      // reads doubles: 9007199254740993 becomes 9007199254740992.
      return Value::ofNumber(static_cast<double>(s.member<int64_t>(rec)));
    case FieldKind::Double:
      return Value::ofNumber(decodedNumber(s.member<double>(rec)));
    case FieldKind::Bool:
      return Value::ofBool(s.member<bool>(rec));
    case FieldKind::Texts: {
      auto& items = scratch.list();
      for (const std::string& item : s.member<std::vector<std::string>>(rec)) items.push_back(scratch.valid(item));
      return listValue(items);
    }
    case FieldKind::Object: {
      const auto& j = s.member<nlohmann::json>(rec);
      if (j.is_null()) return Value::of(Value::Kind::Null);
      return valueFromJSON(j, scratch);
    }
  }
  return Value{};
}

// Page rows read as light rows: the heavy fields absent, the text snippet and the crawl path cut,
// the inlink count of the copy.
template <>
Value RecordRow<PageResult>::read(const FieldSlot& s) {
  const PageResult& p = *rec_;
  const char* at = reinterpret_cast<const char*>(&p) + s.offset;
  // Fields are told apart by address, so renaming a key in the field list does not break these
  // cases. The count given to reset() replaces the stored one, and a count of 0 is still a Number,
  // not absent.
  if (at == reinterpret_cast<const char*>(&p.Inlinks)) return Value::ofNumber(static_cast<double>(inlinks_));
  if (at == reinterpret_cast<const char*>(&p.TextSnippet)) {
    if (p.TextSnippet.empty()) return Value{};
    std::string& buf = scratch_.text();
    return Value::ofText(scratch_.valid(p.TextSnippet.view(buf, json::kLightSnippetBytes)));
  }
  if (at == reinterpret_cast<const char*>(&p.CrawlPath)) {
    if (p.CrawlPath.empty()) return Value{};
    std::string& buf = scratch_.text();
    auto& items = scratch_.list();
    p.CrawlPath.forEach(buf, [&](std::string_view item) {
      // The walk goes on past the limit; the surplus entries are just not kept.
      if (items.size() < json::kLightPathEntries) items.push_back(scratch_.valid(item));
    });
    return listValue(items);
  }
  // One flag per slot in field-list order, worked out on the first read and shared by all page
  // rows.
  static const std::vector<char> heavy = [] {
    std::vector<char> out;
    for (const FieldSlot& f : recordFields<PageResult>()) out.push_back(json::isHeavyPageField(f.key));
    return out;
  }();
  // The index comes from the address of s, so s must be a reference into
  // recordFields<PageResult>() itself; a copy of the slot would give a meaningless index.
  if (heavy[static_cast<size_t>(&s - recordFields<PageResult>().data())]) return Value{};
  return slotValue(s, rec_, scratch_);
}

// The template bodies are in this source file, so a record type used from elsewhere needs a line
// below, or its slotNamed and keySlots do not link.
#define ZV_ROW_KIND(T)                                      \
  template int slotNamed<T>(std::string_view);              \
  template const std::array<int, kKeyCount>& keySlots<T>();

ZV_ROW_KIND(PageResult)
ZV_ROW_KIND(LinkRecord)
ZV_ROW_KIND(IssueRecord)
ZV_ROW_KIND(CompareRow)
ZV_ROW_KIND(RedirectIssue)
ZV_ROW_KIND(CanonicalIssue)
ZV_ROW_KIND(HreflangIssue)
ZV_ROW_KIND(SitemapIssue)

#undef ZV_ROW_KIND

}  // namespace zv::table
