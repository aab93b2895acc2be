// A quoted text comes out as the character-by-character escaping rule gives it, for texts of
// every length around the writer's block size, dense and sparse in escapes, with invalid bytes,
// cut multi-byte sequences and the two line separators.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"

using namespace zv;

namespace {

// The escaping rule, one character at a time.
std::string quotedByRule(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  auto u = [&](std::string& out, unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 15];
  };
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': u(out, c); break;
        default:
          if (c < 0x20) {
            u(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t r = utf8::decode(s, i, len);
    if (r == utf8::kReplacement && len == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      u(out, static_cast<unsigned>(r));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string quotedByWriter(std::string_view s, std::string before = "") {
  json::appendQuoted(before, s);
  return before;
}

TEST(JsonQuoteTest, EveryCharacterClass) {
  const std::vector<std::string> cases = {
      "",
      "plain",
      "<a href=\"x\">&amp;</a>",
      std::string("nul\0byte", 8),
      "\x01\x1f\x7f",
      "\xd0\xa2\xd0\xb5\xd0\xba\xd1\x81\xd1\x82",     // Cyrillic
      "\xe2\x80\xa8 and \xe2\x80\xa9",                // U+2028, U+2029
      "\xf0\x9f\x98\x80",                              // four bytes
      "\xff\xfe cut \xd0",                             // invalid and cut at the end
      "\xe2\x80",                                      // cut three-byte sequence
      "\xed\xa0\x80",                                  // a surrogate's encoding
  };
  for (const std::string& s : cases) EXPECT_EQ(quotedByWriter(s), quotedByRule(s)) << s;
  EXPECT_EQ(quotedByWriter("x", "kept "), "kept \"x\"");
}

TEST(JsonQuoteTest, RandomTextsAroundTheBlockSize) {
  std::mt19937 rng(7);
  const std::string alphabet[] = {"a", "b", " ", "<", ">", "&", "\"", "\\", "\n", "\t", "\x01",
                                  "\xd0\xb6", "\xe2\x80\xa8", "\xf0\x9f\x98\x80", "\xff", "\xd0", "\xe2\x80"};
  for (size_t length : {1u, 7u, 600u, 682u, 683u, 4095u, 4096u, 4097u, 8191u, 20000u, 70000u}) {
    for (int density : {0, 1, 50, 100}) {
      std::string s;
      while (s.size() < length) {
        const bool special = static_cast<int>(rng() % 100) < density;
        s += special ? alphabet[3 + rng() % (std::size(alphabet) - 3)] : alphabet[rng() % 3];
      }
      ASSERT_EQ(quotedByWriter(s), quotedByRule(s)) << "length " << length << ", density " << density;
    }
  }
  // A long text with no escape at all, and one that is nothing but escapes.
  EXPECT_EQ(quotedByWriter(std::string(100000, 'x')), quotedByRule(std::string(100000, 'x')));
  EXPECT_EQ(quotedByWriter(std::string(100000, '<')), quotedByRule(std::string(100000, '<')));
}

}  // namespace
