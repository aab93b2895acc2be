#pragma once
// UTF-8 text helpers shared by every subsystem. Invalid bytes never throw: where a rune is
// needed, each invalid byte reads as U+FFFD and advances by one byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

namespace detail {
char32_t decodeLong(std::string_view s, size_t i, size_t& len);
}

// Decodes the rune at s[i]; sets len to the bytes consumed (1 for an invalid byte, which
// yields kReplacement). i must be < s.size().
inline char32_t decode(std::string_view s, size_t i, size_t& len) {
  const unsigned char c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) {
    len = 1;
    return c0;
  }
  if (c0 >= 0xC2 && c0 <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
    len = 2;
    return (char32_t(c0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
  }
  return detail::decodeLong(s, i, len);
}
// Appends the UTF-8 form of r (surrogates and out-of-range values become U+FFFD).
void append(std::string& out, char32_t r);

bool valid(std::string_view s);
// Every invalid byte replaced by U+FFFD.
std::string toValid(std::string_view s);

// Unicode white space (the set Go's unicode.IsSpace uses).
inline bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}
// isSpace for one ASCII byte (tab, line feed, vertical tab, form feed, carriage return, space).
constexpr bool isSpaceASCII(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string_view trimSpace(std::string_view s);
std::string trim(std::string_view s);  // owning form of trimSpace
bool isBlank(std::string_view s);
// Splits around runs of white space, dropping empty fields.
std::vector<std::string_view> fields(std::string_view s);
// Runs of white space collapsed into one ASCII space, ends trimmed.
std::string collapseSpace(std::string_view s);
// The first bytes of collapseSpace(s), up to maxBytes + 1 of them: enough to tell whether the
// whole is longer than maxBytes, without collapsing the rest.
std::string collapseSpace(std::string_view s, size_t maxBytes);

// Simple Unicode case mapping, rune by rune (invalid bytes kept as they are).
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// Appends toLower(s) to out (out keeps its room, so a reused buffer allocates nothing).
void appendLower(std::string& out, std::string_view s);
char32_t toLowerRune(char32_t r);
char32_t toUpperRune(char32_t r);
// Equality under simple Unicode case folding (invalid bytes compare byte-exact).
bool equalFold(std::string_view a, std::string_view b);
bool isLetter(char32_t r);
bool isDigit(char32_t r);
bool isPrint(char32_t r);

// Number of runes (each invalid byte counts as one).
size_t runeCount(std::string_view s);
// The longest prefix of at most maxBytes bytes that does not split a rune.
std::string_view cutBytes(std::string_view s, size_t maxBytes);
// The first maxRunes runes.
std::string_view cutRunes(std::string_view s, size_t maxRunes);

// ASCII-only helpers used on protocol text (header names, schemes).
std::string asciiLower(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);
bool hasPrefixFoldASCII(std::string_view s, std::string_view prefix);

}  // namespace zv::utf8
