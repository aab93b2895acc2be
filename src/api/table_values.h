#pragma once
// The values of a result-table row as its JSON object form holds them, and the readers that the
// filters, the search and the sort apply to them. A row's object form is never made: the rows
// hand out these values straight from their records (table_rows.h), or from a parsed document
// (the tests' reference does). Numbers are floating-point as the JSON decoder gives them; texts
// are valid UTF-8, as the writer writes them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv::table {

struct Value {
  enum class Kind : unsigned char { Absent, Null, Bool, Number, Text, List, Object };
  Kind kind = Kind::Absent;
  bool flag = false;
  double number = 0;
  std::string_view text;                    // Text
  const std::string_view* items = nullptr;  // List: the items' texts
  size_t count = 0;

  static Value ofBool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.flag = b;
    return v;
  }
  static Value ofNumber(double d) {
    Value v;
    v.kind = Kind::Number;
    v.number = d;
    return v;
  }
  static Value ofText(std::string_view s) {
    Value v;
    v.kind = Kind::Text;
    v.text = s;
    return v;
  }
  static Value of(Kind k) {
    Value v;
    v.kind = k;
    return v;
  }
};

// Room for the texts and lists that values of one row point into; reset() before each row
// reuses it without freeing.
class Scratch {
 public:
  void reset() {
    usedTexts_ = 0;
    usedLists_ = 0;
  }
  std::string& text() {
    if (usedTexts_ == texts_.size()) texts_.emplace_back();
    std::string& s = texts_[usedTexts_++];
    s.clear();
    return s;
  }
  std::vector<std::string_view>& list() {
    if (usedLists_ == lists_.size()) lists_.emplace_back();
    auto& l = lists_[usedLists_++];
    l.clear();
    return l;
  }
  // The text itself when it is valid UTF-8, else a copy with each invalid byte replaced.
  std::string_view valid(std::string_view s);

 private:
  std::deque<std::string> texts_;
  std::deque<std::vector<std::string_view>> lists_;
  size_t usedTexts_ = 0;
  size_t usedLists_ = 0;
};

// The value of a parsed JSON value (any type); texts and items point into the document or into
// scratch.
Value valueFromJSON(const nlohmann::json& j, Scratch& scratch);

// Readers. stringValue: a text itself, "true"/"false", a number in its shortest decimal form
// that reads back the same and never in exponent form, a list's item texts joined by blanks,
// else empty; the result lives in the value or in buf.
std::string_view stringValue(const Value& v, std::string& buf);
void appendNumber(std::string& out, double d);
// A number cut toward zero; a trimmed text of an optional sign and digits; else 0.
int64_t intValue(const Value& v);
// A number, or a trimmed text that reads in full as a floating-point number.
bool numberValue(const Value& v, double& out);
// true, or a text equal to "true", "yes" or "1" in any letter case.
bool boolValue(const Value& v);
inline size_t listSize(const Value& v) { return v.kind == Value::Kind::List ? v.count : 0; }

// A whole decimal number: an optional sign, then digits, nothing else; beyond the 64-bit range
// the nearest bound. False for anything else.
bool parseWholeNumber(std::string_view s, int64_t& out, bool clampOverflow);

// The sort request: a field (empty: no sort) and its direction.
struct SortRequest {
  std::string field;
  bool ascending = true;
};
SortRequest parseSortParam(std::string_view text);

// The value under one key of a row, prepared for sorting: its number when it reads as one, and
// its text, lower-cased.
struct SortKey {
  bool isNumber = false;
  double number = 0;
  std::string text;
};
void makeSortKey(const Value& v, SortKey& out, std::string& buf);
// Whether a sorts before b (compareMapValues on prepared keys).
inline bool sortsBefore(const SortKey& a, const SortKey& b, bool ascending) {
  if (a.isNumber && b.isNumber) return ascending ? a.number < b.number : a.number > b.number;
  return ascending ? a.text < b.text : a.text > b.text;
}
bool compareMapValues(const Value& a, const Value& b, bool ascending);

}  // namespace zv::table
