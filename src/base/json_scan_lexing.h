#pragma once
// The tokens of the JSON grammar as the validating scans read them: white space, strings with
// their escapes and UTF-8, numbers and literals. Each reader starts at the token (a string after
// its opening quote), stops at `end` and moves `p` past what it accepted; false means the text
// there is not that token. No token holds a line feed, and each reader refuses one at the latest
// where it meets it, so a text cut after a line feed lexes in its pieces as it does whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zv::json::lexing {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void skipSpace(const char*& p, const char* end) {
  // Most blanks are an indentation or a single space; only longer runs are worth the vector.
  if (p < end && !isSpace(*p)) return;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
    if (mask != 0xFFFF) {
      p += __builtin_ctz(~mask);
      return;
    }
    p += 16;
  }
#endif
  while (p < end && isSpace(*p)) ++p;
}

inline bool codeUnit(const char*& p, const char* end, int& out) {
  if (end - p < 4) return false;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(p[i]);
    if (h < 0) return false;
    v = v * 16 + h;
  }
  p += 4;
  out = v;
  return true;
}

// An escape, at its backslash; a \u escape of a high surrogate must be followed by one of a low.
inline bool escape(const char*& p, const char* end) {
  if (end - p < 2) return false;
  const char c = p[1];
  p += 2;
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      int first = 0;
      if (!codeUnit(p, end, first)) return false;
      if (first >= 0xDC00 && first <= 0xDFFF) return false;
      if (first < 0xD800 || first > 0xDBFF) return true;
      if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
      p += 2;
      int second = 0;
      if (!codeUnit(p, end, second)) return false;
      return second >= 0xDC00 && second <= 0xDFFF;
    }
    default:
      return false;
  }
}

// One well-formed UTF-8 sequence of two to four bytes, at its lead byte.
inline bool utf8Sequence(const char*& p, const char* end) {
  const unsigned char c = static_cast<unsigned char>(*p);
  int more = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (end - p <= more) return false;
  const unsigned char c1 = static_cast<unsigned char>(p[1]);
  if (c1 < lo || c1 > hi) return false;
  for (int i = 2; i <= more; ++i) {
    const unsigned char ci = static_cast<unsigned char>(p[i]);
    if (ci < 0x80 || ci > 0xBF) return false;
  }
  p += more + 1;
  return true;
}

// The rest of a string after its opening quote, up to and past the closing one.
inline bool string(const char*& p, const char* end) {
  for (;;) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed bytes below 0x20 are the control characters and every byte from 0x80 on.
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      if (mask != 0) {
        p += __builtin_ctz(mask);
        break;
      }
      p += 16;
    }
#endif
    if (p >= end) return false;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\') {
      if (!escape(p, end)) return false;
    } else if (c < 0x20) {
      return false;
    } else if (c >= 0x80) {
      if (!utf8Sequence(p, end)) return false;
    } else {
      ++p;
    }
  }
}

// A number by the grammar, at its first character; one whose double value may lie beyond the
// finite range is refused (the parser refuses an overflow, and words it itself).
inline bool number(const char*& p, const char* end) {
  if (*p == '-') ++p;
  if (p >= end) return false;
  long magnitude = 0;  // the power of ten of the first significant digit
  bool significant = false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    significant = true;
    while (p < end && isDigit(*p)) {
      ++p;
      ++magnitude;
    }
    --magnitude;
  } else {
    return false;
  }
  const bool integer = p >= end || (*p != '.' && *p != 'e' && *p != 'E');
  if (p < end && *p == '.') {
    ++p;
    if (p >= end || !isDigit(*p)) return false;
    long position = 0;
    while (p < end && isDigit(*p)) {
      --position;
      if (!significant && *p != '0') {
        significant = true;
        magnitude = position;
      }
      ++p;
    }
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || !isDigit(*p)) return false;
    while (p < end && isDigit(*p)) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  // Integers of up to 19 digits always fit; longer ones and fractions are read as doubles.
  if (!significant || (integer && magnitude < 19)) return true;
  return magnitude + exponent <= 307;
}

inline bool literal(const char*& p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
  p += word.size();
  return true;
}

// A scalar at p: a string (at its quote), a number or a literal.
inline bool scalar(const char*& p, const char* end) {
  switch (*p) {
    case '"':
      ++p;
      return string(p, end);
    case 't':
      return literal(p, end, "true");
    case 'f':
      return literal(p, end, "false");
    case 'n':
      return literal(p, end, "null");
    default:
      return (*p == '-' || isDigit(*p)) && number(p, end);
  }
}

// The largest top-level member the scans return; a larger one leaves the text undecided.
constexpr size_t kLongestMember = size_t{64} << 20;

// The value of a member read from its key's closing quote on: past the colon, the value's text
// exactly (a valid text assumed; false when it is not, or longer than kLongestMember).
bool memberValueAfterKey(const ReadFn& read, std::string& value);

}  // namespace zv::json::lexing
