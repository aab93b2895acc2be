// The text helpers take shortcuts for ASCII and two-byte runes. Each is compared here with a
// plain rune-by-rune form of the same rule, over a table of ASCII, mixed, invalid-byte and
// Unicode white-space inputs and over many random mixtures of them.

#include <gtest/gtest.h>

#include <cwctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "state/text_utils.h"
#include "state/url_rules.h"

namespace {

// ---- The rune-by-rune forms ----

char32_t refDecode(std::string_view s, size_t i, size_t& len) {
  // Bytes are read as unsigned, because a plain char may be signed and 0xC2 would then compare as
  // a negative number.
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  size_t n = s.size() - i;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // counts as malformed and nothing is read past the view. at(0) has no such test: the caller must
  // pass i < s.size().
  auto cont = [&](size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
  unsigned char c0 = at(0);
  // One byte is the length both for ASCII and for a malformed lead, so loops that add len move
  // forward on bad input too.
  len = 1;
  if (c0 < 0x80) return c0;
  // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes. For D0 96
  // the result is (0x10 << 6) | 0x16 = 0x416.
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
    len = 2;
    return (char32_t(c0 & 0x1F) << 6) | (at(1) & 0x3F);
  }
  // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would be
  // a surrogate. So E0 80 AF and ED A0 80 from the table are both malformed here.
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(1) && cont(2) && !(c0 == 0xE0 && at(1) < 0xA0) &&
      !(c0 == 0xED && at(1) > 0x9F)) {
    len = 3;
    return (char32_t(c0 & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
  }
  // F0 needs a second byte of at least 90, or the rune would fit in three bytes; F4 allows at most
  // 8F, which ends the range at U+10FFFF. F4 90 80 80 is therefore refused.
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(1) && cont(2) && cont(3) && !(c0 == 0xF0 && at(1) < 0x90) &&
      !(c0 == 0xF4 && at(1) > 0x8F)) {
    len = 4;
    return (char32_t(c0 & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) |
           (at(3) & 0x3F);
  }
  // A real U+FFFD in the text (EF BF BD) gives the same rune but with len 3, so callers must test
  // the rune and len == 1 together to recognise a bad byte.
  return zv::utf8::kReplacement;
}

// U+200B, U+FEFF and U+180E are not in the list although the input table has them: they look like
// spaces but must not split words.
bool refIsSpace(char32_t r) {
  static const std::u32string spaces = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
                                       U"\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  return spaces.find(r) != std::u32string::npos;
}

// The returned views point into s, so s has to outlive them. A start of npos means that no word is
// open, which is why a run of spaces yields no empty words.
std::vector<std::string_view> refFields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t len;
    char32_t r = refDecode(s, i, len);
    if (refIsSpace(r)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // The last word has no space after it to close it, so it is added once the loop ends.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// The separator is written before a word and only when something precedes it, so outer white space
// disappears: "  a  b " becomes "a b".
std::string refCollapse(std::string_view s) {
  std::string out;
  for (std::string_view w : refFields(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Malformed bytes are copied through unchanged. Appending the decoded rune instead would turn one
// bad byte into the three bytes of U+FFFD.
std::string refMap(std::string_view s, char32_t (*f)(char32_t)) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t r = refDecode(s, i, len);
    if (r == zv::utf8::kReplacement && len == 1) {
      out += s[i];
    } else {
      zv::utf8::append(out, f(r));
    }
    i += len;
  }
  return out;
}

std::string refLower(std::string_view s) { return refMap(s, zv::utf8::toLowerRune); }
std::string refUpper(std::string_view s) { return refMap(s, zv::utf8::toUpperRune); }

// "ab cd" has two words, four letters and no end mark, so it scores 100 - 2.4 - 10 = 87.6. Text
// without words returns early, before w is used as a divisor.
double refReadability(std::string_view text) {
  size_t words = refFields(text).size();
  if (words == 0) return 0;
  size_t sentences = 0, letters = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = refDecode(text, i, len);
    i += len;
    if (r == '.' || r == '!' || r == '?' || r == 0x061F || r == 0x3002) ++sentences;
    // The last range is Cyrillic А to я. Ё (U+0401) and ё (U+0451) lie outside it and are not
    // counted as letters.
    if ((r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || (r >= 0x0410 && r <= 0x044F)) ++letters;
  }
  if (sentences == 0) sentences = 1;
  double w = static_cast<double>(words);
  double score = 100 - 1.2 * w / static_cast<double>(sentences) - 5 * static_cast<double>(letters) / w;
  return std::clamp(score, 0.0, 100.0);
}

// Whole words are compared, so "nofollowing" does not match "nofollow". An empty token matches
// nothing, because refFields yields no empty words. The lowered text is kept in a local because
// the fields are views into it.
bool refHasRelToken(std::string_view rel, std::string_view token) {
  std::string want = refLower(zv::utf8::trimSpace(token));
  std::string lowered = refLower(rel);
  for (std::string_view w : refFields(lowered)) {
    if (w == want) return true;
  }
  return false;
}

// The limit applies to the collapsed text, and zero or a negative value means no limit.
std::string refClip(std::string_view text, int64_t maxBytes) {
  std::string collapsed = refCollapse(text);
  if (maxBytes <= 0 || static_cast<size_t>(maxBytes) >= collapsed.size()) return collapsed;
  std::string_view head = std::string_view(collapsed).substr(0, static_cast<size_t>(maxBytes));
  size_t i = 0;
  while (i < head.size()) {
    size_t len;
    char32_t r = refDecode(head, i, len);
    // This stops both at a character cut by the limit and at a malformed byte further forward;
    // whatever follows is given up.
    if (r == zv::utf8::kReplacement && len == 1) break;
    i += len;
  }
  // The cut may fall just behind a word: "ab cdef" at 3 leaves "ab ", and the trim turns it into
  // "ab...".
  return std::string(zv::utf8::trimSpace(head.substr(0, i))) + "...";
}

// ---- Inputs ----

const std::vector<std::string>& pieces() {
  // Joining pieces can create new characters: E2 80 followed by the piece 80 BF reads as U+2000, a
  // space, and then a stray BF.
  static const std::vector<std::string> p = {
      // ASCII
      "", "plain", "Words And CAPS", "  lead and trail  ", "\t\n\v\f\r", " ", "a.b!c?", "nofollow", "NoFollow",
      "UGC", "x",
      // two-byte runes: Cyrillic, Latin-1, Greek and their spaces
      "Привет", "МИР", "Ёж ёж", "ÀÉÎÕÜ ß ÿ", "ΣΑΣ σας", "\u00A0", "\u0085", "Ⱥ", "ſ", "ı", "İ", "ǅ", "\u0410\u044F",
      // three- and four-byte runes and spaces
      "\u1680", "\u2000", "\u2005", "\u200A", "\u200B", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
      "\u180E", "ẞ", "\u212A", "\u2126", "。", "؟", "😀", "\U00010400", "€",
      // invalid bytes and cut sequences
      "\xFF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\xD0", "\xE2\x80",
      "\xF0\x9F\x98", "\x80\xBF", "\xC2", "\xC2 ", "\xC2\xC2\xA0", "\xDF\x7F", "\xE3\x80", "\xEF\xBF\xBD"};
  return p;
}

std::vector<std::string> inputs() {
  std::vector<std::string> out = pieces();
  out.push_back("Hello, Мир!\u00A0Как дела?\u3000Fine.\xFF end ");
  out.push_back("rel=\"NoFollow\u00A0UGC\" sponsored\tnoopener");
  // Runs of 40, 17 and 33 bytes are not multiples of sixteen, and wider spaces stand between them,
  // so a block can end inside a run or a character.
  out.push_back(std::string(40, 'A') + "\xC2\xA0" + std::string(17, 'z') + "\xE2\x80\xA8" + std::string(33, ' ') + "x");
  // The seed is fixed, so a failing mixture comes back on the next run.
  std::mt19937 rng(20261215);
  const auto& p = pieces();
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    // Short mixtures and long ones (the helpers read longer text sixteen bytes at a time).
    int count = 1 + static_cast<int>(rng() % (n % 3 == 0 ? 60 : 12));
    for (int k = 0; k < count; ++k) s += p[rng() % p.size()];
    out.push_back(std::move(s));
  }
  return out;
}

TEST(TextFastPaths, DecodeMatchesTheRuneByRuneForm) {
  for (const auto& s : inputs()) {
    // Decoding starts at each byte offset, not just at character starts, so continuation bytes are
    // tried as leads too.
    for (size_t i = 0; i < s.size(); ++i) {
      size_t len = 0, refLen = 0;
      ASSERT_EQ(zv::utf8::decode(s, i, len), refDecode(s, i, refLen)) << testing::PrintToString(s) << " at " << i;
      ASSERT_EQ(len, refLen) << testing::PrintToString(s) << " at " << i;
      ASSERT_EQ(zv::utf8::isSpace(refDecode(s, i, refLen)), refIsSpace(refDecode(s, i, refLen)));
    }
  }
  for (char32_t r = 0; r < 0x11000; ++r) ASSERT_EQ(zv::utf8::isSpace(r), refIsSpace(r)) << static_cast<uint32_t>(r);
}

TEST(TextFastPaths, SpaceAndCaseHelpersMatchTheRuneByRuneForms) {
  for (const auto& s : inputs()) {
    SCOPED_TRACE(testing::PrintToString(s));
    EXPECT_EQ(zv::utf8::fields(s), refFields(s));
    std::string collapsed = refCollapse(s);
    ASSERT_EQ(zv::utf8::collapseSpace(s), collapsed);
    for (size_t max : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(20), collapsed.size(), s.size()}) {
      // With a maximum the helper returns up to max + 1 bytes, so a result longer than max shows
      // that the collapsed text did not fit: "abcdef" with 3 gives "abcd".
      EXPECT_EQ(zv::utf8::collapseSpace(s, max), collapsed.substr(0, std::min(collapsed.size(), max + 1))) << max;
    }
    EXPECT_EQ(zv::utf8::toLower(s), refLower(s));
    EXPECT_EQ(zv::utf8::toUpper(s), refUpper(s));
    // Text already in the buffer must survive the append.
    std::string buffer = "kept ";
    zv::utf8::appendLower(buffer, s);
    EXPECT_EQ(buffer, "kept " + refLower(s));
  }
}

TEST(TextFastPaths, TextRulesMatchTheRuneByRuneForms) {
  const auto all = inputs();
  for (size_t k = 0; k < all.size(); ++k) {
    const std::string& s = all[k];
    SCOPED_TRACE(testing::PrintToString(s));
    // The doubles are compared exactly, so a reordered formula in the helper can fail here by its
    // last bit.
    EXPECT_EQ(zv::roughReadability(s), refReadability(s));
    for (int64_t max : {int64_t(0), int64_t(1), int64_t(4), int64_t(9), int64_t(25), int64_t(240)}) {
      EXPECT_EQ(zv::clipText(s, max), refClip(s, max)) << max;
    }
    // The stride pairs a text with a distant input as its token: text 0 takes input 3, text 1
    // takes input 10.
    const std::string& token = all[(k * 7 + 3) % all.size()];
    EXPECT_EQ(zv::hasRelToken(s, token), refHasRelToken(s, token)) << testing::PrintToString(token);
    auto words = refFields(s);
    if (!words.empty()) {
      // The word is taken from the text itself to exercise matches across case. Upper and lower
      // casing need not round-trip, so the reference decides the answer instead of a fixed true.
      std::string word = refUpper(words.back());
      EXPECT_EQ(zv::hasRelToken(s, word), refHasRelToken(s, word)) << testing::PrintToString(word);
    }
    for (const char* t : {"nofollow", "ugc", " NOFOLLOW ", "sponsored", "ж"}) {
      EXPECT_EQ(zv::hasRelToken(s, t), refHasRelToken(s, t)) << t;
    }
  }
}

}  // namespace
