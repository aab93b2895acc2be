/*
 * Checks the text helpers against written-out results: clipping, short digests, URL issue codes,
 * the readability score, limited lists and Unicode trimming. The tests share no state, and most
 * feed literal inputs straight to one helper. Many cases come in pairs on either side of a limit,
 * so moving a threshold by one breaks a test. The expected issue lists also fix the order in which
 * the codes are reported.
 */
#include "state/text_utils.h"

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/utf8.h"

namespace zv {
namespace {

// The maximum counts bytes of the collapsed text and leaves out the added dots, so "abcdef" cut at
// 3 becomes six bytes long. A text exactly as long as the maximum is left whole.
TEST(ClipText, CollapsesAndCutsAtCharacterBoundaries) {
  struct {
    std::string in;
    int64_t max;
    std::string want;
  } cases[] = {
      {"one\n\ttwo \r\n three", 0, "one two three"},
      {"  a  b  ", -5, "a b"},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 7, "abcdef"},
      {"abcdef", 3, "abc..."},
      {"ab cdef", 3, "ab..."},  // trailing space before the cut removed
      // "Привет": every letter is two bytes; 5 falls inside the third letter.
      {"Привет", 5, "Пр..."},
      {"Привет", 4, "Пр..."},
      {"a\xffxyz", 4, "a..."},  // an invalid byte before the maximum
      {"\xff\xfexyz", 3, "..."},
      {"abc\u00a0\u00a0def", 100, "abc def"},  // Unicode white space collapses too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipText(c.in, c.max), c.want) << c.in << " / " << c.max;
  }
}

TEST(ShortSHA256, TrimmedDigestPrefix) {
  EXPECT_EQ(shortSHA256("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(shortSHA256("  abc\n"), shortSHA256("abc"));
  // White space alone gives an empty string, not a prefix of the digest of the empty text, which
  // sha256Hex does compute.
  EXPECT_EQ(shortSHA256(" \t "), "");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(URLIssueList, CodesInOrder) {
  using V = std::vector<std::string>;
  std::string base = "https://example.com/";
  // The base is 20 bytes long, so 95 letters bring it to 115, and 96 letters bring the next one to
  // 116.
  std::string at115 = base + std::string(115 - base.size(), 'a');
  std::string at116 = base + std::string(116 - base.size(), 'a');
  ASSERT_EQ(at115.size(), 115u);
  // A 95-byte single segment is also a long slug; keep segments short for the length test.
  std::string short115 = base;
  while (short115.size() < 115) short115 += short115.size() % 10 == 9 ? '/' : 'a';
  // The loop above puts a slash at every tenth byte, so segments stay at nine letters or fewer.
  // The two URLs then differ just in length: 115 bytes pass and 116 are too long.
  std::string short116 = short115 + "a";
  EXPECT_EQ(urlIssueList(short115), V{});
  EXPECT_EQ(urlIssueList(short116), V{"too_long"});
  EXPECT_EQ(urlIssueList(at116), (V{"too_long", "long_slug"}));
  EXPECT_EQ(urlIssueList(at115), V{"long_slug"});

  // A segment of 45 bytes is accepted and one of 46 is a long slug.
  std::string seg45(45, 's'), seg46(46, 's');
  EXPECT_EQ(urlIssueList(base + seg45 + "/"), V{});
  EXPECT_EQ(urlIssueList("/" + seg46), V{"long_slug"});
  // Three slashes and 3 * 46 letters make 141 bytes, over the length limit; long_slug is still
  // reported once for three long segments.
  EXPECT_EQ(urlIssueList("/" + seg46 + "/" + seg46 + "/" + seg46), (V{"too_long", "long_slug"}));

  // Capitals in the host do not count as uppercase; those in the path do.
  EXPECT_EQ(urlIssueList("https://EXAMPLE.COM/page"), V{});
  EXPECT_EQ(urlIssueList("https://example.com/My_Page?x=1"),
            (V{"underscores", "uppercase", "parameters"}));
  EXPECT_EQ(urlIssueList("https://example.com/a%20b"), V{"encoded_chars"});
  EXPECT_EQ(urlIssueList("https://example.com/страница"), V{"encoded_chars"});
  EXPECT_EQ(urlIssueList("https://example.com/p?q=%D0%B0"), (V{"parameters", "encoded_chars"}));
  EXPECT_EQ(urlIssueList("https://example.com//a"), V{"double_slash"});
  // A question mark with nothing behind it does not count as parameters.
  EXPECT_EQ(urlIssueList("https://example.com/p?"), V{});
  EXPECT_EQ(urlIssueList("https://example.com/%zz"), V{"invalid_url"});
  EXPECT_EQ(urlIssueList("http://a.com:port/"), V{"invalid_url"});
}

TEST(RoughReadability, ScoreAndClamp) {
  EXPECT_EQ(roughReadability(""), 0);
  EXPECT_EQ(roughReadability(" \n "), 0);
  EXPECT_EQ(roughReadability(std::string(30, 'a')), 0);  // 100 - 1.2 - 150
  // 4 words, 2 sentences, 13 letters (Ё is not counted).
  EXPECT_DOUBLE_EQ(roughReadability("Мама мыла. Ёж раму!"), 100 - 1.2 * 4 / 2 - 5.0 * 13 / 4);
  // Without an end mark the text counts as one sentence: 100 - 2.4 - 10 = 87.6.
  EXPECT_DOUBLE_EQ(roughReadability("ab cd"), 100 - 1.2 * 2 / 1 - 5.0 * 4 / 2);
  EXPECT_DOUBLE_EQ(roughReadability("1 2 3?"), 100 - 1.2 * 3 / 1);
  // There is no white space, so this is one word, while the Arabic question mark and the
  // ideographic full stop make two sentences: 99.4.
  EXPECT_DOUBLE_EQ(roughReadability("1\u061F2\u30023"), 100 - 1.2 * 1 / 2);
}

// Values are trimmed before the duplicate test, so " a " and "a" are one entry, and blank values
// are skipped. "d" is refused because the list already holds three.
TEST(AddLimited, DistinctUpToTheLimit) {
  std::vector<std::string> list;
  addLimited(list, " a ", 3);
  addLimited(list, "a", 3);
  addLimited(list, "   ", 3);
  addLimited(list, "b", 3);
  addLimited(list, "c", 3);
  addLimited(list, "d", 3);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::string> full(80, "x");
  addLimited(full, "new", 80);
  EXPECT_EQ(full.size(), 80u);
  std::vector<std::string> none;
  addLimited(none, "x", 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Trimming must step back over whole characters: the byte A0 ends U+00A0 when C2 precedes it, but
// alone it is malformed and stays.
TEST(Utf8Trim, BothEndsUnicodeSpace) {
  struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" a ", "a"},
      {"\u00a0\u3000a b\u2028\u00a0", "a b"},
      {"a\xa0", "a\xa0"},          // a lone continuation byte is not white space
      {"\xc2\xa0\xff", "\xff"},
      {"x\xe3\x80", "x\xe3\x80"},  // truncated sequence kept
      {"\u00e9\u00a0", "\u00e9"},
      {"\t\n\v\f\r x \r\n", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::trimSpace(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace zv
