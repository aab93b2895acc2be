/*
 * Pins down how an HTML body's character set is found and how the body becomes UTF-8 text.
 * Detection is tested first, then conversion into a new string, then the view form, which fills a
 * caller's buffer when it has to convert. The view's text is compared with the copying form's, so
 * both must apply the same rules.
 */
#include "crawler/charset.h"

#include <gtest/gtest.h>

// A byte-order mark beats the Content-Type header, which beats a meta tag: the first body names
// three different sets and gives utf-8 from its mark.
TEST(Charset, DeclaredSetInOrderOfPrecedence) {
  struct Case {
    std::string body;
    const char* contentType;
    const char* want;
  } cases[] = {
      {"\xEF\xBB\xBF<meta charset=koi8-r>", "text/html; charset=windows-1251", "utf-8"},
      {"\xFF\xFEx", "text/html", "utf-16le"},
      {"<meta charset=koi8-r>", "text/html; Charset=\"Windows-1251\"", "windows-1251"},
      {"<meta charset=koi8-r>", "text/html", "koi8-r"},
      {"<!-- <meta charset=koi8-r> --><meta charset='cp1251'>", "text/html", "cp1251"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">", "", "windows-1251"},
      {"<meta content=\"text/html; charset=windows-1251\">", "", ""},  // no http-equiv: not a declaration
      {"<meta charset=\"utf-16\">", "", "utf-8"},
      {std::string(1100, ' ') + "<meta charset=koi8-r>", "", ""},  // beyond the first 1024 bytes
      {"<html><head><title>x</title>", "text/html", ""},
  };
  for (auto& c : cases) EXPECT_EQ(zv::detectDeclaredCharset(c.body, c.contentType).name, c.want) << c.body.substr(0, 60);
}

TEST(Charset, DecodesToUTF8) {
  // "Привет" in windows-1251, KOI8-R; 0x98 has no character in windows-1251.
  EXPECT_EQ(zv::decodeHTMLBody("\xCF\xF0\xE8\xE2\xE5\xF2", "text/html; charset=windows-1251"), "Привет");
  EXPECT_EQ(zv::decodeHTMLBody("\xF0\xD2\xC9\xD7\xC5\xD4", "text/html; charset=koi8-r"), "Привет");
  // A byte without a character becomes U+FFFD, so the text around it keeps its place.
  EXPECT_EQ(zv::decodeHTMLBody("a\x98z", "text/html; charset=windows-1251"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(zv::decodeHTMLBody("\xEF\xBB\xBFПривет", "text/html"), "Привет");
  EXPECT_EQ(zv::decodeHTMLBody("Caf\xe9", "text/html; charset=iso-8859-1"), "Café");
  // Declared UTF-8, nothing, or an unknown set: the bytes as they came.
  EXPECT_EQ(zv::decodeHTMLBody("bad \xff", "text/html; charset=utf-8"), "bad \xff");
  EXPECT_EQ(zv::decodeHTMLBody("bad \xff", "text/html"), "bad \xff");
  EXPECT_EQ(zv::decodeHTMLBody("bad \xff", "text/html; charset=x-unknown-set"), "bad \xff");
  EXPECT_EQ(zv::decodeHTMLBody("bad \xff", "text/html; charset=../../etc//x"), "bad \xff");
  // UTF-16 with a byte-order mark.
  EXPECT_EQ(zv::decodeHTMLBody(std::string("\xFF\xFE\x1F\x04\x40\x04", 6), ""), "Пр");
}

TEST(Charset, BodiesThatNeedNoConversionAreNotCopied) {
  struct Case {
    std::string body;
    const char* contentType;
    size_t skip;      // bytes of the body left out of a view, or
    bool converted;   // the text is the converted copy
  } cases[] = {
      {"bad \xff", "text/html; charset=utf-8", 0, false},
      {"\xEF\xBB\xBFПривет", "text/html", 3, false},
      {"bad \xff", "text/html; charset=x-unknown-set", 0, false},
      {"bad \xff", "text/html; charset=../x", 0, false},
      {"", "", 0, false},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "text/html; charset=windows-1251", 0, true},
  };
  for (auto& c : cases) {
    // Old content in the buffer must not show up in the text, whichever path is taken.
    std::string converted = "left over";
    std::string_view text = zv::decodeHTMLBodyView(c.body, c.contentType, converted);
    EXPECT_EQ(text, zv::decodeHTMLBody(c.body, c.contentType)) << c.body;
    if (c.converted) {
      // Equal pointers prove where the text lives, which comparing contents could not.
      EXPECT_EQ(text.data(), converted.data()) << c.body;
    } else {
      // With a skip of 3 the view starts right after the byte-order mark, inside the caller's
      // body, so that body must outlive the view.
      EXPECT_EQ(text.data(), c.body.data() + c.skip) << c.body;
    }
  }
}
