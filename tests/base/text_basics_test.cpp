#include <gtest/gtest.h>

#include "base/error.h"
#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/utf8.h"

using namespace zv;

TEST(ErrorTest, IdentitySurvivesWrapping) {
  Error named = Error::New("snapshot exists");
  Error wrapped = Error::Wrapf("write history", Error::Wrapf("rename", named));
  EXPECT_EQ(wrapped.text(), "write history: rename: snapshot exists");
  EXPECT_TRUE(wrapped.is(named));
  EXPECT_FALSE(wrapped.is(Error::New("snapshot exists")));
  EXPECT_FALSE(Error().is(named));
  EXPECT_FALSE(static_cast<bool>(Error()));
}

TEST(Utf8Test, CaseSpaceAndCounting) {
  EXPECT_EQ(utf8::toLower("ПРИВЕТ World"), "привет world");
  EXPECT_EQ(utf8::toUpper("ёж"), "ЁЖ");
  EXPECT_EQ(utf8::trimSpace("\u00a0 заголовок\u3000\n"), "заголовок");
  EXPECT_EQ(utf8::trimSpace(" \t "), "");
  EXPECT_EQ(utf8::runeCount("Привет"), 6u);
  EXPECT_EQ(utf8::runeCount("a\xff"), 2u);
  EXPECT_EQ(utf8::cutBytes("Привет", 5), "Пр");
  EXPECT_EQ(utf8::cutRunes("Привет", 3), "При");
  EXPECT_EQ(utf8::collapseSpace("  a \n\t b  "), "a b");
  EXPECT_EQ(utf8::toValid("a\xff\xfe" "b"), "a\uFFFD\uFFFDb");
  EXPECT_EQ(utf8::fields(" a  bb\u2003c ").size(), 3u);
}

TEST(QuoteTest, GoStyle) {
  EXPECT_EQ(quote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(quote("Привет"), "\"Привет\"");
  EXPECT_EQ(quote(std::string("\x01\xff", 2)), "\"\\x01\\xff\"");
  EXPECT_EQ(quote("\u200b"), "\"\\u200b\"");
}

TEST(TimeTest, Rfc3339RoundTrip) {
  TimePoint t;
  ASSERT_TRUE(parseRFC3339("2026-12-15T18:04:05.120000000Z", t));
  EXPECT_EQ(rfc3339UTCNano(t), "2026-12-15T18:04:05.12Z");
  ASSERT_TRUE(parseRFC3339("2026-12-15T21:04:05+03:00", t));
  EXPECT_EQ(rfc3339UTCNano(t), "2026-12-15T18:04:05Z");
  EXPECT_FALSE(parseRFC3339("yesterday", t));
}
