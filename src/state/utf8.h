#pragma once
// UTF-8 text helpers shared by every subsystem. Invalid bytes never throw: where a rune is
// needed, each invalid byte reads as U+FFFD and advances by one byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the rune at s[i]; sets len to the bytes consumed (1 for an invalid byte, which
// yields kReplacement). i must be < s.size().
char32_t decode(std::string_view s, size_t i, size_t& len);
// Appends the UTF-8 form of r (surrogates and out-of-range values become U+FFFD).
void append(std::string& out, char32_t r);

bool valid(std::string_view s);
// Every invalid byte replaced by U+FFFD.
std::string toValid(std::string_view s);

// Unicode white space (the set Go's unicode.IsSpace uses).
bool isSpace(char32_t r);
std::string_view trimSpace(std::string_view s);
std::string trim(std::string_view s);  // owning form of trimSpace
bool isBlank(std::string_view s);
// Splits around runs of white space, dropping empty fields.
std::vector<std::string_view> fields(std::string_view s);
// Runs of white space collapsed into one ASCII space, ends trimmed.
std::string collapseSpace(std::string_view s);

// Simple Unicode case mapping, rune by rune (invalid bytes kept as they are).
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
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
