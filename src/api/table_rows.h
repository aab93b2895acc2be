#pragma once
// Rows of the result tables as their JSON object forms read, without making those forms. A
// RecordRow reads a record's values through the writer's field list (state/record_fields.h), so
// a key is absent exactly when the writer leaves it out; page rows read as their light form. A
// JSONRow reads the same from a parsed object (the tests' reference uses it).
//
// Both give the filters get(Key) for the keys they test, resolve(name) and at(token) for a key
// named by a request (the sort field), and forEachValue(fn) over every value in field order.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/table_values.h"
#include "base/utf8.h"
#include "state/record_fields.h"
#include "state/types.h"

namespace zv::table {

#define ZV_TABLE_KEYS(X)                                                                                   \
  X(url) X(status) X(target_status) X(final_status) X(canonical_status) X(title) X(description)           \
  X(h2_count) X(img_count) X(img_no_alt) X(word_count) X(content_type) X(meta_keywords) X(keywords)        \
  X(hreflang) X(amphtml) X(amp) X(custom_matches) X(custom_extracts) X(in_sitemap) X(indexed) X(nofollow)  \
  X(robots_tag) X(meta_refresh) X(http_refresh) X(ext_scripts) X(int_scripts) X(rel_next) X(rel_prev)     \
  X(has_schema) X(schema_types) X(issue) X(chain) X(type) X(link_type) X(is_internal) X(external)          \
  X(is_external) X(rel) X(canonical) X(mixed_content_count) X(insecure_forms) X(hsts) X(csp)              \
  X(x_frame_options) X(x_content_type_options) X(referrer_policy) X(viewport) X(is_https) X(readability)  \
  X(url_issues)

enum class Key : unsigned char {
#define ZV_KEY_ENUM(name) name,
  ZV_TABLE_KEYS(ZV_KEY_ENUM)
#undef ZV_KEY_ENUM
      count_
};
inline constexpr size_t kKeyCount = static_cast<size_t>(Key::count_);
std::string_view keyName(Key k);

// For each key, the index of its slot in the record's field list, or -1.
template <class R>
const std::array<int, kKeyCount>& keySlots();
// The slot of a key named by a request, or -1.
template <class R>
int slotNamed(std::string_view name);

Value slotValue(const FieldSlot& slot, const void* record, Scratch& scratch);

template <class R>
class RecordRow {
 public:
  using Token = int;

  // Page rows read as their light form with the given inlink count.
  void reset(const R& record, int64_t inlinks = 0) {
    rec_ = &record;
    inlinks_ = inlinks;
    scratch_.reset();
  }

  Value get(Key k) {
    const int s = keySlots<R>()[static_cast<size_t>(k)];
    return s < 0 ? Value{} : at(s);
  }
  static Token resolve(std::string_view name) { return slotNamed<R>(name); }
  Value at(Token slot) {
    if (slot < 0) return Value{};
    return read(recordFields<R>()[static_cast<size_t>(slot)]);
  }
  // fn(value) for each value present; a fn that returns bool stops the walk with false.
  template <class F>
  void forEachValue(F&& fn) {
    for (const FieldSlot& s : recordFields<R>()) {
      Value v = read(s);
      if (v.kind == Value::Kind::Absent) continue;
      if constexpr (std::is_same_v<decltype(fn(v)), bool>) {
        if (!fn(v)) return;
      } else {
        fn(v);
      }
    }
  }

 private:
  Value read(const FieldSlot& s);

  const R* rec_ = nullptr;
  int64_t inlinks_ = 0;
  Scratch scratch_;
};

template <>
Value RecordRow<PageResult>::read(const FieldSlot& s);
template <class R>
Value RecordRow<R>::read(const FieldSlot& s) {
  return slotValue(s, rec_, scratch_);
}

class JSONRow {
 public:
  using Token = std::string;

  // Values are visited in the order of `order` (keys the object lacks skipped, keys it has
  // beyond them after), or in the object's own order when none is given.
  explicit JSONRow(std::vector<std::string> order = {}) : order_(std::move(order)) {}

  void reset(const nlohmann::json& object) {
    obj_ = &object;
    scratch_.reset();
  }
  Value get(Key k) { return at(std::string(keyName(k))); }
  static Token resolve(std::string_view name) { return std::string(name); }
  Value at(const Token& name) {
    if (!obj_->is_object()) return Value{};
    auto it = obj_->find(name);
    return it == obj_->end() ? Value{} : valueFromJSON(*it, scratch_);
  }
  template <class F>
  void forEachValue(F&& fn) {
    if (!obj_->is_object()) return;
    auto call = [&](const Value& v) {
      if constexpr (std::is_same_v<decltype(fn(v)), bool>) {
        return fn(v);
      } else {
        fn(v);
        return true;
      }
    };
    for (const std::string& k : order_) {
      auto it = obj_->find(k);
      if (it != obj_->end() && !call(valueFromJSON(*it, scratch_))) return;
    }
    for (const auto& item : obj_->items()) {
      if (std::find(order_.begin(), order_.end(), item.key()) != order_.end()) continue;
      if (!call(valueFromJSON(item.value(), scratch_))) return;
    }
  }

 private:
  std::vector<std::string> order_;
  const nlohmann::json* obj_ = nullptr;
  Scratch scratch_;
};

// The row's search text, lower-cased, into out: for every value a blank and its text, and for a
// list with items a blank and its items joined once more.
template <class Row>
void rowHaystack(Row& row, std::string& out) {
  out.clear();
  std::string buf;
  row.forEachValue([&](const Value& v) {
    out.push_back(' ');
    utf8::appendLower(out, stringValue(v, buf));
    if (listSize(v) > 0) {
      out.push_back(' ');
      utf8::appendLower(out, stringValue(v, buf));
    }
  });
}

}  // namespace zv::table
