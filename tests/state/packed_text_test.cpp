// Texts kept deflated: the same text comes back whole and in part, packed and plain values
// compare by their text, and rows write the same JSON bytes either way.

#include <gtest/gtest.h>

#include <random>

#include "state/json.h"
#include "state/packed_text.h"
#include "state/strfmt.h"
#include "state/utf8.h"

using namespace zv;

namespace {

std::string repeatTo(const std::string& unit, size_t n) {
  std::string out;
  while (out.size() < n) out += unit;
  out.resize(n);
  return out;
}

std::string randomBytes(size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  bool packs;  // whether pack() keeps it deflated
};

std::vector<Case> cases() {
  return {
      {"empty", "", false},
      {"short", "<p>short</p>", false},
      {"html of 8000 bytes",
       repeatTo("<div class=\"item\"><a href=\"/catalog/item\">Товар</a> <span>12 345 ₽</span></div>\n", 8000), true},
      {"cyrillic", repeatTo("Съешь же ещё этих мягких французских булок, да выпей чаю. ", 3000), true},
      {"invalid utf-8", repeatTo("ok \xff\xfe\xc3 \xe2\x82 \xf0\x9f\x98 tail ", 2000), true},
      {"incompressible", randomBytes(4000), false},
      {"nul bytes", repeatTo(std::string("a\0b\0\0c", 6), 1000), true},
  };
}

TEST(PackedText, RoundTripWholeAndInPart) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    PackedText t = c.text;
    EXPECT_FALSE(t.packed());
    EXPECT_EQ(t.pack(), c.packs);
    EXPECT_EQ(t.packed(), c.packs);
    if (c.packs) {
      EXPECT_LT(t.storedBytes(), c.text.size());
    }
    EXPECT_EQ(t.size(), c.text.size());
    EXPECT_EQ(t.empty(), c.text.empty());
    EXPECT_EQ(t.str(), c.text);
    std::string scratch;
    EXPECT_EQ(t.view(scratch), c.text);
    for (size_t n : {size_t{0}, size_t{1}, size_t{100}, c.text.size() / 2, c.text.size(), c.text.size() + 10}) {
      EXPECT_EQ(t.view(scratch, n), c.text.substr(0, n)) << n;
    }
    EXPECT_TRUE(t.pack() == c.packs);  // packing again changes nothing
    EXPECT_EQ(t.str(), c.text);
  }
}

TEST(PackedText, EqualityIsByText) {
  const std::string html = cases()[2].text;
  PackedText packed = html, plain = html;
  ASSERT_TRUE(packed.pack());
  EXPECT_EQ(packed, plain);
  EXPECT_EQ(plain, packed);
  EXPECT_EQ(packed, html);
  EXPECT_EQ(html, packed);
  EXPECT_EQ(packed, html.c_str());

  std::string other = html;
  other[other.size() - 1] = 'X';  // same size, other text
  PackedText otherPacked = other, otherPlain = other;
  ASSERT_TRUE(otherPacked.pack());
  EXPECT_NE(packed, otherPlain);
  EXPECT_NE(packed, otherPacked);
  EXPECT_NE(otherPacked, plain);
  EXPECT_NE(packed, other);
  EXPECT_NE(packed, PackedText(html + "x"));

  // A copy of a packed value is packed and equal; assigning a text makes it plain again.
  PackedText copy = packed;
  EXPECT_TRUE(copy.packed());
  EXPECT_EQ(copy, packed);
  copy = "new";
  EXPECT_FALSE(copy.packed());
  EXPECT_EQ(copy, "new");
  EXPECT_EQ(copy.size(), 3u);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, PackedText());
}

TEST(PackedText, PrintsAsQuotedText) {
  PackedText t = repeatTo("a\"b ", 400);
  ASSERT_TRUE(t.pack());
  EXPECT_EQ(testing::PrintToString(t), quote(t.str()));
}

// A row with every text of the kinds above in its packed fields.
PageResult rowWith(const std::string& source, const std::string& snippet) {
  PageResult p;
  p.URL = "https://example.com/a";
  p.Status = 200;
  p.Title = "Заголовок";
  p.HeaderText = "Server: x";
  p.SourceHTML = source;
  p.TextSnippet = snippet;
  return p;
}

TEST(PackedText, RowsWriteTheSameJSONPackedOrPlain) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PageResult plain = rowWith(c.text, c.text + " snippet");
    PageResult packed = plain;
    packed.SourceHTML.pack();
    packed.TextSnippet.pack();
    EXPECT_EQ(packed.SourceHTML.packed(), c.packs);
    EXPECT_EQ(packed, plain);
    for (bool indent : {false, true}) EXPECT_EQ(json::toJSON(packed, indent), json::toJSON(plain, indent));
    json::Writer a, b;
    json::write(a, packed, json::PageReplacements{3, "H", "C"});
    json::write(b, plain, json::PageReplacements{3, "H", "C"});
    EXPECT_EQ(a.str(), b.str());

    // Read back, the texts are plain values equal to the packed ones.
    PageResult back;
    ASSERT_FALSE(json::readJSON(json::toJSON(packed), back));
    EXPECT_FALSE(back.SourceHTML.packed());
    EXPECT_FALSE(back.TextSnippet.packed());
    nlohmann::json doc;
    ASSERT_FALSE(json::parseJSON(json::toJSON(packed), doc));
    PageResult viaDoc;
    json::fromJSON(doc, viaDoc);
    EXPECT_FALSE(viaDoc.SourceHTML.packed());
    if (utf8::valid(c.text)) {  // invalid bytes are read back as U+FFFD
      EXPECT_EQ(back, packed);
      EXPECT_EQ(viaDoc, packed);
    }
  }
}

}  // namespace
