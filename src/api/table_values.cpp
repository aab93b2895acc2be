/*
 * Brings JSON values, texts and numbers to common forms, so that values of different kinds can be
 * filtered, searched and sorted together. A parsed value becomes a Value that points into its
 * document or the scratch, and the readers then turn that into a text, a whole number, a
 * floating-point number or a flag. A value that does not fit the wanted form gives an empty text,
 * 0 or false rather than an error. Sort keys join two of these readings, the number and the
 * lower-cased text.
 */
#include "api/table_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/utf8.h"

namespace zv::table {

// A valid text is not copied, so the result lives only as long as the bytes of s; a repaired one
// lives until the scratch is used again after reset().
std::string_view Scratch::valid(std::string_view s) {
  if (utf8::valid(s)) return s;
  std::string& out = text();
  out = utf8::toValid(s);
  return out;
}

namespace {

// Calls back into valueFromJSON, so nested arrays flatten: [1,[2,3]] as an item gives "1 2 3". An
// object or null adds nothing.
void appendItemText(const nlohmann::json& item, std::string& out, Scratch& scratch) {
  Value v = valueFromJSON(item, scratch);
  std::string buf;
  out += stringValue(v, buf);
}

}  // namespace

Value valueFromJSON(const nlohmann::json& j, Scratch& scratch) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return Value::of(Value::Kind::Null);
    case nlohmann::json::value_t::boolean:
      return Value::ofBool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return Value::ofNumber(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value::ofText(j.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      auto& items = scratch.list();
      for (const auto& item : j) {
        if (item.is_string()) {
          items.push_back(item.get_ref<const std::string&>());
        } else {
          // Nested items take more scratch texts and lists while t and items are in use; both stay
          // in place because the scratch keeps them in deques. ["a",2,["b","c"]] gives the items
          // "a", "2" and "b c", and an object still counts as an item, with an empty text.
          std::string& t = scratch.text();
          appendItemText(item, t, scratch);
          items.push_back(t);
        }
      }
      Value v = Value::of(Value::Kind::List);
      v.items = items.data();
      v.count = items.size();
      return v;
    }
    case nlohmann::json::value_t::object:
      return Value::of(Value::Kind::Object);
    default:
      return Value{};
  }
}

void appendNumber(std::string& out, double d) {
  // Without this, to_chars would write "inf" or "nan".
  if (!std::isfinite(d)) d = 0;
  // Large enough for any double in fixed form: the longest are tiny values such as 5e-324, with
  // well over 300 digits after the point.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

// Numbers and lists are built in buf, so the next call with the same buf overwrites the earlier
// result; texts and flags leave buf alone.
std::string_view stringValue(const Value& v, std::string& buf) {
  switch (v.kind) {
    case Value::Kind::Text:
      return v.text;
    case Value::Kind::Bool:
      return v.flag ? "true" : "false";
    case Value::Kind::Number:
      buf.clear();
      appendNumber(buf, v.number);
      return buf;
    case Value::Kind::List:
      buf.clear();
      for (size_t i = 0; i < v.count; ++i) {
        if (i) buf.push_back(' ');
        buf += v.items[i];
      }
      return buf;
    default:
      return {};
  }
}

// out is written only on success. After an overflow the scan goes on, so a stray character later
// still makes the text fail instead of being clamped.
bool parseWholeNumber(std::string_view s, int64_t& out, bool clampOverflow) {
  if (s.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further, to 2^63.
  const uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  uint64_t n = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests n * 10 + digit > limit without computing it, as that could wrap. For the positive
    // limit and n = 922337203685477580, digit 7 gives the bound 922337203685477580 and passes,
    // while digit 8 gives 922337203685477579 and overflows.
    if (!overflow && n > (limit - digit) / 10) overflow = true;
    if (!overflow) n = n * 10 + digit;
  }
  if (overflow) {
    if (!clampOverflow) return false;
    out = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return true;
  }
  // Negated while unsigned, since 2^63 has no positive int64_t form.
  out = negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return true;
}

int64_t intValue(const Value& v) {
  if (v.kind == Value::Kind::Number) {
    const double t = std::trunc(v.number);
    if (std::isnan(t)) return 0;
    // Casting a double outside the int64_t range is undefined, so the bounds are tested first. The
    // literal rounds to 2^63, the first value that does not fit. A text is treated differently:
    // "3.7" or one out of range gives 0.
    if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
  }
  if (v.kind == Value::Kind::Text) {
    int64_t n = 0;
    if (parseWholeNumber(utf8::trimSpace(v.text), n, false)) return n;
  }
  return 0;
}

namespace {

// The sign is taken off by hand because from_chars does not accept a plus. A second sign is
// refused, or "+-5" would read as -5.
bool parseFloatText(std::string_view s, double& out) {
  if (s.empty()) return false;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  }
  const std::string lower = utf8::asciiLower(s);
  if (lower == "inf" || lower == "infinity") {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (lower == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  // The whole text must be used up: "1.5x" stops at the x and is no number.
  if (res.ptr != s.data() + s.size()) return false;
  if (res.ec != std::errc()) return false;  // out of range counts as no number
  out = negative ? -d : d;
  return true;
}

}  // namespace

bool numberValue(const Value& v, double& out) {
  if (v.kind == Value::Kind::Number) {
    out = v.number;
    return true;
  }
  if (v.kind == Value::Kind::Text) return parseFloatText(utf8::trimSpace(v.text), out);
  return false;
}

// Texts are not trimmed here, and a Number is false even when it is 1, though the text "1" is
// true.
bool boolValue(const Value& v) {
  if (v.kind == Value::Kind::Bool) return v.flag;
  if (v.kind == Value::Kind::Text) {
    return utf8::equalFold(v.text, "true") || utf8::equalFold(v.text, "yes") || v.text == "1";
  }
  return false;
}

// " title : DESC:x" gives the field "title", descending; whatever follows a second colon is
// ignored. An unknown direction sorts ascending, and ":desc" leaves the field empty, which means
// no sort.
SortRequest parseSortParam(std::string_view text) {
  SortRequest out;
  text = utf8::trimSpace(text);
  if (text.empty()) return out;
  const size_t colon = text.find(':');
  out.field = std::string(utf8::trimSpace(text.substr(0, colon)));
  if (colon != std::string_view::npos) {
    std::string_view rest = text.substr(colon + 1);
    const std::string dir = utf8::toLower(utf8::trimSpace(rest.substr(0, rest.find(':'))));
    out.ascending = !(dir == "desc" || dir == "d" || dir == "-1");
  }
  return out;
}

// The text is filled in even for numbers, because sortsBefore compares texts unless both sides are
// numbers: 10 against "abc" compares "10" with "abc". Absent and null values have an empty text.
void makeSortKey(const Value& v, SortKey& out, std::string& buf) {
  out.isNumber = numberValue(v, out.number);
  out.text.clear();
  utf8::appendLower(out.text, stringValue(v, buf));
}

// One buf serves both keys, as each key keeps its own copy of the text.
bool compareMapValues(const Value& a, const Value& b, bool ascending) {
  SortKey ka, kb;
  std::string buf;
  makeSortKey(a, ka, buf);
  makeSortKey(b, kb, buf);
  return sortsBefore(ka, kb, ascending);
}

}  // namespace zv::table
