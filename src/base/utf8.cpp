#include "base/utf8.h"

#include <algorithm>
#include <clocale>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cwctype>
#include <locale.h>

namespace zv::utf8 {

namespace {

locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

inline unsigned char at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The bytes that can begin a white-space rune: the ASCII spaces (1) and C2, E1, E2 and E3 (2),
// the lead bytes of the longer white-space runes. None of them is a continuation byte, so
// reading text rune by rune always starts a rune at such a byte, and a rune of any other byte
// is never white space.
struct SpaceStarts {
  unsigned char kind[256] = {};
  constexpr SpaceStarts() {
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) kind[c] = 1;
    for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) kind[c] = 2;
  }
};
constexpr SpaceStarts kSpaceStarts{};

// The length of the white-space rune that starts at p[i] (the UTF-8 forms of the runes isSpace
// lists), or 0 when none starts there.
inline size_t spaceLength(const unsigned char* p, size_t i, size_t n) {
  switch (kSpaceStarts.kind[p[i]]) {
    case 0: return 0;
    case 1: return 1;
    default: break;
  }
  const unsigned char c = p[i];
  if (c == 0xC2) return i + 1 < n && (p[i + 1] == 0x85 || p[i + 1] == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (i + 2 >= n) return 0;
  const unsigned char b1 = p[i + 1], b2 = p[i + 2];
  if (c == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  if (b1 == 0x80) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  return 0;
}

// The end of the run of white space that starts at p[i].
inline size_t skipSpace(const unsigned char* p, size_t i, size_t n) {
  while (i < n) {
    size_t len = spaceLength(p, i, n);
    if (!len) break;
    i += len;
  }
  return i;
}

// The end of the word that starts at p[i]: the next white space or n.
inline size_t wordEnd(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: only bytes up to 0x20 and the lead bytes C2, E1, E2, E3 can start
  // white space; each of them is looked at closer.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i e1 = _mm_set1_epi8(static_cast<char>(0xE1));
  const __m128i two = _mm_set1_epi8(2);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
    const __m128i fromE1 = _mm_sub_epi8(v, e1);
    const __m128i leadE = _mm_cmpeq_epi8(_mm_min_epu8(fromE1, two), fromE1);
    const __m128i candidates = _mm_or_si128(low, _mm_or_si128(leadE, _mm_cmpeq_epi8(v, c2)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(candidates));
    while (mask) {
      const size_t j = i + static_cast<size_t>(__builtin_ctz(mask));
      if (spaceLength(p, j, n) != 0) return j;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  while (i < n && (kSpaceStarts.kind[p[i]] == 0 || spaceLength(p, i, n) == 0)) ++i;
  return i;
}

inline const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

char32_t detail::decodeLong(std::string_view s, size_t i, size_t& len) {
  unsigned char c0 = at(s, i);
  if (c0 < 0x80) {
    len = 1;
    return c0;
  }
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return k < n && (at(s, i + k) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) {
      len = 2;
      return (char32_t(c0 & 0x1F) << 6) | (at(s, i + 1) & 0x3F);
    }
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      unsigned char c1 = at(s, i + 1);
      bool ok = !(c0 == 0xE0 && c1 < 0xA0) && !(c0 == 0xED && c1 > 0x9F);
      if (ok) {
        len = 3;
        return (char32_t(c0 & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (at(s, i + 2) & 0x3F);
      }
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      unsigned char c1 = at(s, i + 1);
      bool ok = !(c0 == 0xF0 && c1 < 0x90) && !(c0 == 0xF4 && c1 > 0x8F);
      if (ok) {
        len = 4;
        return (char32_t(c0 & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) |
               (char32_t(at(s, i + 2) & 0x3F) << 6) | (at(s, i + 3) & 0x3F);
      }
    }
  }
  len = 1;
  return kReplacement;
}

void append(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (at(s, i) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t r = decode(s, i, len);
    if (r == kReplacement && len == 1) return false;
    i += len;
  }
  return true;
}

std::string toValid(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t r = decode(s, i, len);
    if (r == kReplacement && len == 1) {
      append(out, kReplacement);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    unsigned char c = at(s, b);
    size_t len = 1;
    bool space = c < 0x80 ? isSpaceASCII(c) : isSpace(decode(s, b, len));
    if (!space) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    unsigned char c = at(s, e - 1);
    if (c < 0x80) {
      if (!isSpaceASCII(c)) break;
      --e;
      continue;
    }
    // The rune that ends at e starts at the nearest byte before it that is not a continuation
    // byte; it counts only when it decodes to exactly those bytes.
    size_t k = e - 1;
    while (k > b && e - k < 4 && (at(s, k) & 0xC0) == 0x80) --k;
    size_t len;
    char32_t r = decode(s, k, len);
    if (k + len != e || !isSpace(r)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trimSpace(s)); }

bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  const unsigned char* p = bytes(s);
  size_t i = skipSpace(p, 0, s.size());
  while (i < s.size()) {
    size_t end = wordEnd(p, i, s.size());
    out.push_back(s.substr(i, end - i));
    i = skipSpace(p, end, s.size());
  }
  return out;
}

namespace {

// Writes the first bytes of the collapsed form of s to dst, at most cap of them; returns how
// many. The collapsed form is never longer than s. Stretches of s that are already collapsed
// (words with one plain space between them) are copied as they are.
size_t collapseInto(std::string_view s, char* dst, size_t cap) {
  const unsigned char* p = bytes(s);
  const size_t n = s.size();
  size_t used = 0;
  auto put = [&](size_t from, size_t to) {
    size_t k = std::min(to - from, cap - used);
    s.copy(dst + used, k, from);
    used += k;
  };
  size_t i = skipSpace(p, 0, n);
  size_t span = i;  // the stretch of s written as it is starts here
  while (i < n) {
    size_t end = wordEnd(p, i, n);
    if (end - span >= cap - used || end == n) {
      put(span, end);
      return used;
    }
    size_t next = skipSpace(p, end, n);
    if (next == n) {
      put(span, end);
      return used;
    }
    if (next == end + 1 && p[end] == ' ') {
      i = next;
      continue;
    }
    put(span, end);  // fits: checked above
    dst[used++] = ' ';
    if (used == cap) return used;
    span = i = next;
  }
  return used;
}

}  // namespace

std::string collapseSpace(std::string_view s) {
  std::string out(s.size(), '\0');
  out.resize(collapseInto(s, out.data(), out.size()));
  return out;
}

std::string collapseSpace(std::string_view s, size_t maxBytes) {
  std::string out(maxBytes < s.size() ? maxBytes + 1 : s.size(), '\0');
  out.resize(collapseInto(s, out.data(), out.size()));
  return out;
}

char32_t toLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), l)) : r;
}

char32_t toUpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), l)) : r;
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char x = at(a, i), y = at(b, j);
    if (x < 0x80 && y < 0x80) {
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
      if (x != y) return false;
      ++i;
      ++j;
      continue;
    }
    size_t la, lb;
    char32_t ra = decode(a, i, la), rb = decode(b, j, lb);
    bool invalidA = ra == kReplacement && la == 1, invalidB = rb == kReplacement && lb == 1;
    if (invalidA || invalidB) {
      if (!(invalidA && invalidB && x == y)) return false;
    } else if (ra != rb && toLowerRune(toUpperRune(ra)) != toLowerRune(toUpperRune(rb))) {
      return false;
    }
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  locale_t l = utf8Locale();
  return l && iswalpha_l(static_cast<wint_t>(r), l);
}

bool isDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  locale_t l = utf8Locale();
  return l && iswdigit_l(static_cast<wint_t>(r), l);
}

bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r == kReplacement) return true;
  if (r == 0xA0 || r == 0xAD || r == 0x61C || r == 0xFEFF) return false;
  // format characters are not printable
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2060 && r <= 0x206F)) {
    return false;
  }
  locale_t l = utf8Locale();
  return l && iswprint_l(static_cast<wint_t>(r), l) && !isSpace(r);
}

namespace {

// The case mapping of every rune of two UTF-8 bytes (U+0080 to U+07FF), which covers Latin,
// Greek and Cyrillic text, in UTF-8; built once from the rune mapping itself.
struct TwoByteMap {
  struct Encoded {
    unsigned char len;
    char bytes[4];
  };
  Encoded to[0x800 - 0x80];
  explicit TwoByteMap(char32_t (*f)(char32_t)) {
    for (char32_t r = 0x80; r < 0x800; ++r) {
      std::string e;
      append(e, f(r));
      Encoded& t = to[r - 0x80];
      t.len = static_cast<unsigned char>(e.size());
      for (size_t k = 0; k < 4; ++k) t.bytes[k] = k < e.size() ? e[k] : '\0';
    }
  }
};

void appendMapped(std::string& out, std::string_view s, char32_t (*f)(char32_t), const TwoByteMap& two, bool lower) {
  // Written straight into room made beforehand (a rune never takes more than 4 bytes).
  size_t used = out.size();
  out.resize(used + s.size() + 4);
  char* d = out.data();
  const unsigned char from = lower ? 'A' : 'a';
  const unsigned char* p = bytes(s);
  const size_t n = s.size();
  size_t i = 0;
  // The room left is kept at least the input left plus 4 bytes: an ASCII byte takes one byte
  // of each, so the room is checked again only after a longer rune.
  while (i < n) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time.
    if (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(v) == 0) {
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(from - 1))),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(from + 26))));
        const __m128i mapped = _mm_xor_si128(v, _mm_and_si128(letter, _mm_set1_epi8(0x20)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + used), mapped);
        used += 16;
        i += 16;
        continue;
      }
    }
#endif
    unsigned char c = p[i];
    if (c < 0x80) {
      d[used++] = static_cast<char>(static_cast<unsigned char>(c - from) < 26 ? c ^ 0x20 : c);
      ++i;
      continue;
    }
    size_t len;
    char32_t r = decode(s, i, len);
    if (len == 2) {
      const TwoByteMap::Encoded& e = two.to[r - 0x80];
      std::copy(e.bytes, e.bytes + 4, d + used);
      used += e.len;
    } else if (r == kReplacement && len == 1) {
      d[used++] = static_cast<char>(c);  // keep the invalid byte as it is
    } else {
      std::string e;
      append(e, f(r));
      std::copy(e.begin(), e.end(), d + used);
      used += e.size();
    }
    i += len;
    if (out.size() - used < 4 + (n - i)) {
      out.resize(used + (n - i) + 64);
      d = out.data();
    }
  }
  out.resize(used);
}

const TwoByteMap& lowerTwoByte() {
  static const TwoByteMap two(toLowerRune);
  return two;
}

const TwoByteMap& upperTwoByte() {
  static const TwoByteMap two(toUpperRune);
  return two;
}

}  // namespace

void appendLower(std::string& out, std::string_view s) { appendMapped(out, s, toLowerRune, lowerTwoByte(), true); }

std::string toLower(std::string_view s) {
  std::string out;
  appendLower(out, s);
  return out;
}

std::string toUpper(std::string_view s) {
  std::string out;
  appendMapped(out, s, toUpperRune, upperTwoByte(), false);
  return out;
}

size_t runeCount(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    if (at(s, i) < 0x80) {
      ++i;
    } else {
      size_t len;
      decode(s, i, len);
      i += len;
    }
    ++n;
  }
  return n;
}

std::string_view cutBytes(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    if (at(s, i) >= 0x80) decode(s, i, len);
    if (i + len > maxBytes) break;
    i += len;
  }
  return s.substr(0, i);
}

std::string_view cutRunes(std::string_view s, size_t maxRunes) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < maxRunes) {
    size_t len = 1;
    if (at(s, i) >= 0x80) decode(s, i, len);
    i += len;
    ++n;
  }
  return s.substr(0, i);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool hasPrefixFoldASCII(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFoldASCII(s.substr(0, prefix.size()), prefix);
}

}  // namespace zv::utf8
