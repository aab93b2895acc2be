#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/xml_escape.h"

using namespace zv;

namespace {
const std::string kFFFD = "\xEF\xBF\xBD";
}

TEST(XmlEscape, BothEscapersShareOneCharacterTable) {
  struct Case {
    std::string in, text, esc;
  };
  const std::vector<Case> cases = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
      {"x\ty\nz\rw", "x&#x9;y&#xA;z&#xD;w", "x&#x9;y&#xA;z&#xD;w"},
      // Controls: U+FFFD for xmlText, dropped by xmlEsc.
      {"a\x01" "b\x07" "c\x1f", "a" + kFFFD + "b" + kFFFD + "c" + kFFFD, "abc"},
      {std::string("a\0b", 3), "a" + kFFFD + "b", "ab"},
      // U+FFFE and U+FFFF are outside the XML range: U+FFFD in both.
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a" + kFFFD + "b" + kFFFD, "a" + kFFFD + "b" + kFFFD},
      // One U+FFFD per invalid byte; a real U+FFFD stays one.
      {"a\xC3(b\xE2\x82z\xFF", "a" + kFFFD + "(b" + kFFFD + kFFFD + "z" + kFFFD,
       "a" + kFFFD + "(b" + kFFFD + kFFFD + "z" + kFFFD},
      {"ok " + kFFFD, "ok " + kFFFD, "ok " + kFFFD},
      // Letters outside ASCII, DEL and U+0085 stay as they are.
      {"Заголовок 日本 😀\x7f", "Заголовок 日本 😀\x7f", "Заголовок 日本 😀\x7f"},
      {"\xC2\x85", "", "\xC2\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlText(c.in), c.text) << c.in;
    EXPECT_EQ(xmlEsc(c.in), c.esc) << c.in;
  }
}

TEST(XmlEscape, OnlyXmlTextTrimsUnicodeWhiteSpace) {
  const std::string padded = " \t\n\u00a0\u2003\u3000 https://example.com/a b \u2028\u0085\r\n";
  EXPECT_EQ(xmlText(padded), "https://example.com/a b");
  EXPECT_EQ(xmlEsc("  a  "), "  a  ");
  // A zero-width space is no white space.
  EXPECT_EQ(xmlText("\u200bx\u200b"), "\u200bx\u200b");
}

TEST(XmlEscape, CleanXmlTextDropsControlsAndReplacesInvalidBytesOnly) {
  EXPECT_EQ(cleanXMLText("a\x01\tb\n\rc\x7f<&>"), "a\tb\n\rc\x7f<&>");
  EXPECT_EQ(cleanXMLText("\xFF\xFE"), kFFFD + kFFFD);
  EXPECT_EQ(cleanXMLText("\xEF\xBF\xBF"), "\xEF\xBF\xBF");
}

TEST(XmlEscape, CutKeepsWholeCharactersWithinTheUtf16Limit) {
  struct Case {
    std::string in;
    size_t limit;
    std::string out;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"abcdef", 6, "abcdef", false},
      {"abcdef", 4, "abcd", true},
      {"a&b", 2, "a&amp;", true},            // an entity counts as its one character
      {"a\x01" "bc", 2, "ab", true},           // dropped controls take no room
      {"жжж", 2, "жж", true},
      {"a😀b", 2, "a", true},                 // a supplementary character takes two units
      {"a😀b", 3, "a😀", true},
      {"a\xFF" "b", 2, "a" + kFFFD, true},
  };
  for (const auto& c : cases) {
    std::string out = "<t>";
    EXPECT_EQ(appendXMLEsc(out, c.in, c.limit), c.cut) << c.in;
    EXPECT_EQ(out, "<t>" + c.out) << c.in;
  }
}
