#include "state/text_utils.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/digest.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zv {

namespace {

// Length of the longest prefix of s that is valid UTF-8 as a whole.
size_t validPrefixLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t r = utf8::decode(s, i, len);
    if (r == utf8::kReplacement && len == 1) break;
    i += len;
  }
  return i;
}

}  // namespace

std::string clipText(std::string_view text, int64_t maxBytes) {
  if (maxBytes <= 0) return utf8::collapseSpace(text);
  // Only the head of the collapsed text matters: up to one byte past the limit tells whether
  // it is cut.
  std::string collapsed = utf8::collapseSpace(text, static_cast<size_t>(maxBytes));
  if (static_cast<uint64_t>(maxBytes) >= collapsed.size()) return collapsed;
  // The largest cut at or before maxBytes whose prefix is valid as a whole is where the first
  // invalid (or truncated) sequence of the prefix begins.
  size_t cut = validPrefixLength(std::string_view(collapsed).substr(0, static_cast<size_t>(maxBytes)));
  std::string_view kept = utf8::trimSpace(std::string_view(collapsed).substr(0, cut));
  std::string out;
  out.reserve(kept.size() + 3);
  out.append(kept).append("...");
  return out;
}

std::string shortSHA256(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  if (t.empty()) return {};
  return sha256Hex(t).substr(0, 16);
}

std::vector<std::string> urlIssueList(std::string_view urlText) {
  url::URL u;
  if (!url::parseInto(urlText, u)) return {"invalid_url"};
  std::vector<std::string> codes;
  const std::string& path = u.Path;
  if (urlText.size() >= 116) codes.emplace_back("too_long");
  if (path.find('_') != std::string::npos) codes.emplace_back("underscores");
  if (path != utf8::toLower(path)) codes.emplace_back("uppercase");
  if (!u.RawQuery.empty()) codes.emplace_back("parameters");
  std::string encoded = u.escapedPath();
  if (!u.RawQuery.empty()) {
    encoded += '?';
    encoded += u.RawQuery;
  }
  if (encoded.find('%') != std::string::npos) codes.emplace_back("encoded_chars");
  std::string_view slug = path;
  while (!slug.empty() && slug.front() == '/') slug.remove_prefix(1);
  while (!slug.empty() && slug.back() == '/') slug.remove_suffix(1);
  while (true) {
    size_t slash = slug.find('/');
    if (slug.substr(0, slash).size() > 45) {
      codes.emplace_back("long_slug");
      break;
    }
    if (slash == std::string_view::npos) break;
    slug.remove_prefix(slash + 1);
  }
  if (path.find("//") != std::string::npos) codes.emplace_back("double_slash");
  return codes;
}

namespace {

// What an ASCII byte counts as in the readability score.
enum ReadClass : unsigned char { kOther, kSpace, kLetter, kSentenceEnd };

struct ReadClasses {
  ReadClass of[128] = {};
  constexpr ReadClasses() {
    for (int c = 0; c < 128; ++c) {
      if (utf8::isSpaceASCII(static_cast<unsigned char>(c))) of[c] = kSpace;
      else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) of[c] = kLetter;
      else if (c == '.' || c == '!' || c == '?') of[c] = kSentenceEnd;
    }
  }
};
constexpr ReadClasses kReadClasses{};

}  // namespace

double roughReadability(std::string_view text) {
  // One pass: words are the runs between white space (as utf8::fields splits them).
  size_t words = 0, sentences = 0, letters = 0;
  bool inWord = false;
  for (size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time: a word starts at each byte that is not white space and
    // follows white space (or the start, outside a word).
    if (i + 16 <= text.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      if (_mm_movemask_epi8(v) == 0) {
        auto upTo = [](__m128i x, char max) { return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(max)), x); };
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                           upTo(_mm_sub_epi8(v, _mm_set1_epi8('\t')), 4));
        const __m128i letter = upTo(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 25);
        const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))));
        const unsigned sp = static_cast<unsigned>(_mm_movemask_epi8(space));
        const unsigned afterSpace = ((sp << 1) | (inWord ? 0u : 1u)) & 0xFFFFu;
        words += static_cast<size_t>(__builtin_popcount(~sp & afterSpace & 0xFFFFu));
        letters += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(letter))));
        sentences += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(end))));
        inWord = (sp & 0x8000u) == 0;
        i += 16;
        continue;
      }
    }
#endif
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      ReadClass k = kReadClasses.of[c];
      if (k == kSpace) {
        inWord = false;
        continue;
      }
      words += !inWord;
      inWord = true;
      letters += k == kLetter;
      sentences += k == kSentenceEnd;
      continue;
    }
    size_t len;
    char32_t r = utf8::decode(text, i, len);
    i += len;
    if (utf8::isSpace(r)) {
      inWord = false;
      continue;
    }
    words += !inWord;
    inWord = true;
    if (r == 0x061F || r == 0x3002) ++sentences;
    if (r >= 0x0410 && r <= 0x044F) ++letters;
  }
  if (words == 0) return 0;
  if (sentences == 0) sentences = 1;
  double w = static_cast<double>(words);
  double score = 100 - 1.2 * w / static_cast<double>(sentences) -
                 5 * static_cast<double>(letters) / w;
  return std::clamp(score, 0.0, 100.0);
}

void addLimited(std::vector<std::string>& list, std::string_view text, int64_t limit) {
  std::string_view t = utf8::trimSpace(text);
  if (t.empty()) return;
  if (static_cast<int64_t>(list.size()) >= limit) return;
  if (std::find(list.begin(), list.end(), t) != list.end()) return;
  list.emplace_back(t);
}

}  // namespace zv
