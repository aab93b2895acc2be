#pragma once
// Small text helpers that page extraction uses to fill a page row: bounded snippets, short
// content hashes, the quality problems of a page URL, a rough readability score and bounded
// collections of distinct values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// White space collapsed; when longer than maxBytes (and maxBytes > 0), cut at a character
// boundary no later than maxBytes, trailing white space removed, "..." appended.
std::string clipText(std::string_view text, int64_t maxBytes);

// First 16 lower-case hexadecimal digits of the SHA-256 of the trimmed text; empty for blank text.
std::string shortSHA256(std::string_view text);

// Issue codes of a page URL: "invalid_url" alone, or any of "too_long", "underscores",
// "uppercase", "parameters", "encoded_chars", "long_slug", "double_slash" in that order.
std::vector<std::string> urlIssueList(std::string_view urlText);

// 100 - 1.2 * words/sentences - 5 * letters/words, clamped to 0..100; 0 without words.
double roughReadability(std::string_view text);

// Appends the trimmed text unless it is blank, already present or the list holds limit entries.
void addLimited(std::vector<std::string>& list, std::string_view text, int64_t limit);

}  // namespace zv
