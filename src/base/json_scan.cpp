#include "base/json_scan.h"

#include <cstdint>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zv::json {

namespace {

constexpr size_t kPieceBytes = size_t{4} << 20;     // read at a time
constexpr size_t kLongestLine = size_t{256} << 20;  // a piece grows to a line feed up to this
constexpr size_t kLongestMember = size_t{64} << 20;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  explicit Scanner(const ReadFn& read) : read_(&read) {
    buffer_.resize(kPieceBytes);
    dataEnd_ = buffer_.data();
    p_ = end_ = buffer_.data();
    refill();
  }

  ScanOutcome run(const WantedMember& wanted) {
    ScanOutcome out;
    if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) return out;  // a byte order mark, perhaps
    ws();
    if (p_ >= end_) return out;
    if (*p_ != '{') {
      if (!value()) return out;
    } else if (!topObject(wanted, out.members)) {
      return out;
    } else {
      out.topIsObject = true;
    }
    ws();
    if (p_ != end_ || failed_) return ScanOutcome{};  // the parser words what follows
    out.decided = true;
    return out;
  }

 private:
  // Past white space, reading on when a piece ends (only white space lies between two pieces).
  void ws() {
    do {
      skipSpace();
    } while (p_ == end_ && refill());
  }

  // The next piece of a streamed text, from the byte after the last line feed of this one; false
  // at the end of the text or on failure.
  bool refill() {
    if (!read_ || atEnd_) return false;
    if (capturing_) {
      captured_.append(captureStart_, static_cast<size_t>(end_ - captureStart_));
      if (captured_.size() > kLongestMember) return fail();
    }
    const size_t carried = static_cast<size_t>(dataEnd_ - end_);
    std::memmove(buffer_.data(), end_, carried);
    size_t filled = carried;
    for (;;) {
      if (filled == buffer_.size()) {
        if (buffer_.size() >= kLongestLine) return fail();
        buffer_.resize(buffer_.size() * 2);
      }
      const size_t searchFrom = filled;
      ssize_t n;
      do {
        n = (*read_)(buffer_.data() + filled, buffer_.size() - filled);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return fail();
      if (n == 0) {
        atEnd_ = true;
        dataEnd_ = end_ = buffer_.data() + filled;
        break;
      }
      filled += static_cast<size_t>(n);
      const void* lastFeed = memrchr(buffer_.data() + searchFrom, '\n', filled - searchFrom);
      if (lastFeed) {
        dataEnd_ = buffer_.data() + filled;
        end_ = static_cast<const char*>(lastFeed) + 1;
        break;
      }
    }
    p_ = buffer_.data();
    captureStart_ = p_;
    return p_ < end_;
  }

  bool fail() {
    failed_ = true;
    atEnd_ = true;
    p_ = end_;
    return false;
  }

  void skipSpace() {
#if defined(__SSE2__)
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
      if (mask != 0xFFFF) {
        p_ += __builtin_ctz(~mask);
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // The rest of a string after its opening quote, up to and past the closing one.
  bool string() {
    for (;;) {
#if defined(__SSE2__)
      while (end_ - p_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        // Signed bytes below 0x20 are the control characters and every byte from 0x80 on.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0) {
          p_ += __builtin_ctz(mask);
          break;
        }
        p_ += 16;
      }
#endif
      if (p_ >= end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        if (!utf8Sequence()) return false;
      } else {
        ++p_;
      }
    }
  }

  bool codeUnit(int& out) {
    if (end_ - p_ < 4) return false;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return false;
      v = v * 16 + h;
    }
    p_ += 4;
    out = v;
    return true;
  }

  bool escape() {
    if (end_ - p_ < 2) return false;
    const char c = p_[1];
    p_ += 2;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      case 'u': {
        int first = 0;
        if (!codeUnit(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) return false;
        if (first < 0xD800 || first > 0xDBFF) return true;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        int second = 0;
        if (!codeUnit(second)) return false;
        return second >= 0xDC00 && second <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes.
  bool utf8Sequence() {
    const unsigned char c = static_cast<unsigned char>(*p_);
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
    if (end_ - p_ <= more) return false;
    const unsigned char c1 = static_cast<unsigned char>(p_[1]);
    if (c1 < lo || c1 > hi) return false;
    for (int i = 2; i <= more; ++i) {
      const unsigned char ci = static_cast<unsigned char>(p_[i]);
      if (ci < 0x80 || ci > 0xBF) return false;
    }
    p_ += more + 1;
    return true;
  }

  // A number by the grammar; one whose double value may lie beyond the finite range is left to
  // the parser (which refuses an overflow).
  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ >= end_) return false;
    long magnitude = 0;  // the power of ten of the first significant digit
    bool significant = false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      significant = true;
      while (p_ < end_ && isDigit(*p_)) {
        ++p_;
        ++magnitude;
      }
      --magnitude;
    } else {
      return false;
    }
    const bool integer = p_ >= end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ >= end_ || !isDigit(*p_)) return false;
      long position = 0;
      while (p_ < end_ && isDigit(*p_)) {
        --position;
        if (!significant && *p_ != '0') {
          significant = true;
          magnitude = position;
        }
        ++p_;
      }
    }
    long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      if (p_ >= end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) {
        if (exponent < 100000000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (negative) exponent = -exponent;
    }
    // Integers of up to 19 digits always fit; longer ones and fractions are read as doubles.
    if (!significant || (integer && magnitude < 19)) return true;
    return magnitude + exponent <= 307;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // One value of any kind at the position (white space before it already passed). Nesting is
  // followed on a stack of its own: 1 for an object, 0 for an array.
  bool value() {
    std::vector<unsigned char> stack;
    for (;;) {
      // A value starts here.
      if (p_ >= end_) return false;
      bool closed = false;  // a scalar or an empty container was read
      switch (*p_) {
        case '{':
          ++p_;
          ws();
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            closed = true;
          } else {
            stack.push_back(1);
            if (!memberKey()) return false;
          }
          break;
        case '[':
          ++p_;
          ws();
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            closed = true;
          } else {
            stack.push_back(0);
          }
          break;
        case '"':
          ++p_;
          if (!string()) return false;
          closed = true;
          break;
        case 't':
          if (!literal("true")) return false;
          closed = true;
          break;
        case 'f':
          if (!literal("false")) return false;
          closed = true;
          break;
        case 'n':
          if (!literal("null")) return false;
          closed = true;
          break;
        default:
          if (*p_ != '-' && !isDigit(*p_)) return false;
          if (!number()) return false;
          closed = true;
          break;
      }
      if (!closed) {
        ws();
        continue;
      }
      // After a value: a comma and the next member or element, or the end of containers.
      for (;;) {
        if (stack.empty()) return true;
        ws();
        if (p_ >= end_) return false;
        const char c = *p_++;
        if (c == ',') {
          ws();
          if (stack.back() == 1 && !memberKey()) return false;
          break;
        }
        if (c != (stack.back() == 1 ? '}' : ']')) return false;
        stack.pop_back();
      }
    }
  }

  // A member's key and colon, with white space after the colon passed; at the key's quote.
  bool memberKey() {
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    if (!string()) return false;
    ws();
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    ws();
    return true;
  }

  bool topObject(const WantedMember& wanted, std::vector<ScannedMember>& members) {
    ++p_;
    ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ >= end_ || *p_ != '"') return false;
      const char* keyStart = ++p_;
      if (!string()) return false;
      // A token never spans two pieces, so the key lies in this one.
      std::string key(keyStart, static_cast<size_t>(p_ - 1 - keyStart));
      ws();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      ws();
      const bool keep = wanted(key);
      if (keep) {
        capturing_ = true;
        captureStart_ = p_;
        captured_.clear();
      }
      if (!value()) return false;
      if (keep) {
        capturing_ = false;
        captured_.append(captureStart_, static_cast<size_t>(p_ - captureStart_));
        if (captured_.size() > kLongestMember) return false;
        members.push_back({std::move(key), std::move(captured_)});
        captured_.clear();
      }
      ws();
      if (p_ >= end_) return false;
      const char c = *p_++;
      if (c == '}') return true;
      if (c != ',') return false;
      ws();
    }
  }

  const char* p_ = nullptr;
  const char* end_ = nullptr;  // the end of the text, or of the piece held (after a line feed)
  // A streamed text: the piece held, the bytes read beyond its last line feed, what is kept of
  // a wanted member that spans pieces.
  const ReadFn* read_ = nullptr;
  std::vector<char> buffer_;
  const char* dataEnd_ = nullptr;
  bool atEnd_ = false;
  bool failed_ = false;
  bool capturing_ = false;
  const char* captureStart_ = nullptr;
  std::string captured_;
};

}  // namespace

ScanOutcome scanDocument(std::string_view text, const WantedMember& wanted) { return Scanner(text).run(wanted); }

ScanOutcome scanDocumentFrom(const ReadFn& read, const WantedMember& wanted) { return Scanner(read).run(wanted); }

}  // namespace zv::json
