// The JSON writer: escaping, numbers, layout and the values of nlohmann::json.

#include <gtest/gtest.h>

#include <limits>

#include "state/types_json.h"

using namespace zv;

namespace {

std::string escaped(std::string_view s) {
  std::string out;
  json::appendQuoted(out, s);
  return out;
}

std::string number(double d) {
  std::string out;
  json::appendDouble(out, d);
  return out;
}

}  // namespace

TEST(JsonWriterTest, EscapesTextsLikeTheRestOfTheProgram) {
  // The input is a std::string because one case holds a NUL byte, which a plain C string would cut
  // off.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"<b>&", R"("\u003cb\u003e\u0026")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"Привет €😀", "\"Привет €😀\""},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      // every invalid byte on its own becomes one replacement character
      {"a\xff\xfe" "b", R"("a\ufffd\ufffdb")"},
      {"\xe2\x82" "x", R"("\ufffd\ufffdx")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate half
      {"\xc0\xaf", R"("\ufffd\ufffd")"},           // overlong form
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.want) << c.in;
}

// The cases sit on both sides of the change of notation: 1e-6 is written as 0.000001 but 1e-7 with
// an exponent, and 1e20 in full but 1e21 as 1e+21.
TEST(JsonWriterTest, WritesNumbersInTheirShortestForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},          {100.0, "100"},      {-3, "-3"},          {0.1, "0.1"},
      {1.5, "1.5"},      {2.0 / 3, "0.6666666666666666"},            {1e-6, "0.000001"},
      {1e-7, "1e-7"},    {1.25e-10, "1.25e-10"}, {1e20, "100000000000000000000"},
      {1e21, "1e+21"},   {-1.5e300, "-1.5e+300"}, {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.in), c.want) << c.in;
  // JSON has no form for NaN, so it is written as 0 and can't be told from a real zero when read
  // back.
  EXPECT_EQ(number(std::numeric_limits<double>::quiet_NaN()), "0");
  // The smallest value is built by a subtraction because 9223372036854775808 itself doesn't fit in
  // int64_t before the minus is applied.
  EXPECT_EQ(json::toJSON(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(json::toJSON(uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(JsonWriterTest, CompactAndIndentedLayout) {
  // Both layouts come from the same calls, so the constructor's flag alone decides the white
  // space.
  auto build = [](json::Writer& w) {
    w.beginObject();
    w.field("a", int64_t{1});
    w.key("list");
    w.beginArray();
    w.value("x");
    w.value(true);
    w.null();
    w.endArray();
    w.key("empty_list");
    w.value(std::vector<std::string>{});
    w.key("empty_obj");
    w.beginObject();
    w.endObject();
    // OmitEmpty drops the key along with the value and must leave no stray comma, whereas
    // NullIfEmpty on the next line keeps the key and writes null.
    w.field("skipped", std::string(), json::Emit::OmitEmpty);
    w.field("nothing", std::vector<std::string>{}, json::Emit::NullIfEmpty);
    w.endObject();
  };
  json::Writer compact;
  build(compact);
  EXPECT_EQ(compact.str(),
            R"({"a":1,"list":["x",true,null],"empty_list":[],"empty_obj":{},"nothing":null})");
  json::Writer indented(true);
  build(indented);
  EXPECT_EQ(indented.str(),
            "{\n  \"a\": 1,\n  \"list\": [\n    \"x\",\n    true,\n    null\n  ],\n"
            "  \"empty_list\": [],\n  \"empty_obj\": {},\n  \"nothing\": null\n}");
}

TEST(JsonWriterTest, WritesDocumentsWithSortedKeys) {
  // Keys are ordered by their bytes, so the capital in Alpha puts it before mid and zeta.
  nlohmann::json doc = {{"zeta", 1}, {"Alpha", {{"b", 2.5}, {"a", nullptr}}}, {"mid", {1, "<"}}};
  doc["\xd0\xaf"] = "last";  // bytes above ASCII sort after it
  EXPECT_EQ(json::toJSON(doc),
            R"({"Alpha":{"a":null,"b":2.5},"mid":[1,"\u003c"],"zeta":1,"Я":"last"})");
  // A whole double loses its fraction in the text, so it reads back as an integer.
  EXPECT_EQ(json::toJSON(nlohmann::json(100.0)), "100");
  EXPECT_EQ(json::toJSON(nlohmann::json::object(), true), "{}");
}
