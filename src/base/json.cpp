/*
 * Writes JSON text, reads it back through a cursor, and turns parsed documents into plain values.
 * The writer appends to one buffer, keeps a stack of flag bytes that decides where commas and line
 * breaks go, and passes the buffer to a sink when it has one. The reader records its first failure
 * and moves the cursor to the end, so later calls run dry and finish() reports what went wrong.
 * Typed reads pass over a value of another kind and leave a zero value, whereas StrictDecoder
 * records the mismatch with its path.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "base/huge_pages.h"
#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv::json {

namespace {

// Flag bits of the stack_ entry kept for each open container. An array starts at 0 and an object
// at kObject; kHasMembers is added with the first member, and from then on a comma goes before the
// next one.
constexpr uint8_t kObject = 1;
constexpr uint8_t kHasMembers = 2;

// 0: copy as is; 1: needs attention (escape, or the start of a multi-byte sequence).
struct EscapeTable {
  uint8_t t[256];
  constexpr EscapeTable() : t{} {
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t[static_cast<unsigned char>('"')] = 1;
    t[static_cast<unsigned char>('\\')] = 1;
    t[static_cast<unsigned char>('<')] = 1;
    t[static_cast<unsigned char>('>')] = 1;
    t[static_cast<unsigned char>('&')] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  }
};
constexpr EscapeTable kEscape;

constexpr char kHex[] = "0123456789abcdef";

// Text on its way into a string in blocks: an escape sequence costs a few stores into the
// block instead of an append of its own (markup text escapes every tenth byte or so).
class BlockAppender {
 public:
  // The last block reaches out only in the destructor, so out is incomplete while the appender
  // lives, and anything appended to it directly in the meantime would land ahead of the buffered
  // text.
  explicit BlockAppender(std::string& out) : out_(out) {}
  ~BlockAppender() { flush(); }
  void bytes(const char* p, size_t n) {
    // A piece that does not fit empties the block first, which keeps the order. If it is longer
    // than 2048 bytes it then goes straight to out_, otherwise it starts the emptied block.
    if (n > kSize - used_) {
      flush();
      if (n > kSize / 2) {
        out_.append(p, n);
        return;
      }
    }
    std::memcpy(block_ + used_, p, n);
    used_ += n;
  }
  // Room for n (at most 8) bytes, to be written at the pointer returned and then counted by done(n).
  char* room(size_t n) {
    if (n > kSize - used_) flush();
    return block_ + used_;
  }
  void done(size_t n) { used_ += n; }

 private:
  void flush() {
    out_.append(block_, used_);
    used_ = 0;
  }
  static constexpr size_t kSize = 4096;
  std::string& out_;
  size_t used_ = 0;
  char block_[kSize];
};

// Writes four lower-case hex digits, highest first: 0x2028 gives the digits 2, 0, 2, 8. Only the
// low 16 bits are written, which is enough for the ASCII bytes and the two separators passed in
// here.
void appendEscapedU(BlockAppender& to, unsigned v) {
  char* d = to.room(6);
  d[0] = '\\';
  d[1] = 'u';
  d[2] = kHex[(v >> 12) & 15];
  d[3] = kHex[(v >> 8) & 15];
  d[4] = kHex[(v >> 4) & 15];
  d[5] = kHex[v & 15];
  to.done(6);
}

void appendTwo(BlockAppender& to, char a, char b) {
  char* d = to.room(2);
  d[0] = a;
  d[1] = b;
  to.done(2);
}

}  // namespace

// Copies unchanged text in runs. start is the first byte not yet copied and i the byte under
// examination, so each branch that writes a replacement first copies [start, i) and then sets
// start past the input it replaced. Valid multi-byte sequences only advance i and stay part of the
// run.
void appendQuoted(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  BlockAppender to(out);
  to.bytes("\"", 1);
  size_t i = 0;
  size_t start = 0;
  while (i < n) {
    // Fast path: runs of bytes that are copied unchanged.
    while (i + 4 <= n && !(kEscape.t[p[i]] | kEscape.t[p[i + 1]] | kEscape.t[p[i + 2]] |
                           kEscape.t[p[i + 3]])) {
      // One test clears four bytes at a time. The bound i + 4 <= n keeps the reads inside s, and
      // the byte loop that follows handles the tail and finds the exact byte that stopped the run.
      i += 4;
    }
    while (i < n && !kEscape.t[p[i]]) ++i;
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      to.bytes(s.data() + start, i - start);
      switch (c) {
        case '"': appendTwo(to, '\\', '"'); break;
        case '\\': appendTwo(to, '\\', '\\'); break;
        case '\b': appendTwo(to, '\\', 'b'); break;
        case '\f': appendTwo(to, '\\', 'f'); break;
        case '\n': appendTwo(to, '\\', 'n'); break;
        case '\r': appendTwo(to, '\\', 'r'); break;
        case '\t': appendTwo(to, '\\', 't'); break;
        default: appendEscapedU(to, c); break;
      }
      ++i;
      start = i;
      continue;
    }
    size_t len = 1;
    char32_t r = utf8::decode(s, i, len);
    // The length tells an invalid byte from a U+FFFD that really stands in the text, which takes
    // three bytes and is copied as it is. Only the one bad byte is consumed, so decoding resumes
    // at the byte after it.
    if (r == utf8::kReplacement && len == 1) {
      to.bytes(s.data() + start, i - start);
      to.bytes("\\ufffd", 6);
      ++i;
      start = i;
      continue;
    }
    // JSON allows these two separators unescaped, but JavaScript before ES2019 took them for line
    // ends inside string literals.
    if (r == 0x2028 || r == 0x2029) {
      to.bytes(s.data() + start, i - start);
      appendEscapedU(to, static_cast<unsigned>(r));
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  to.bytes(s.data() + start, n - start);
  to.bytes("\"", 1);
}

// Writes the shortest digits that read back as the same double. NaN and the infinities have no
// JSON form and become 0. Zero and magnitudes from 1e-6 up to but not including 1e21 are written
// without an exponent, which also keeps the text well within buf.
void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.push_back('0');
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  size_t len = static_cast<size_t>(res.ptr - buf);
  // Matches only a two-digit negative exponent with a leading zero. 1e-10 has a '1' in that place,
  // and in 1e-300 the fourth byte from the end is '-', not 'e'. Positive exponents start at 21 and
  // have no zero to drop.
  if (exp && len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
    // 1e-07 -> 1e-7
    buf[len - 2] = buf[len - 1];
    --len;
  }
  out.append(buf, len);
}

// ---------------------------------------------------------------------------------------------
// Writer

// The output grows by doubling. A large buffer is asked to be backed by huge pages: a document
// of hundreds of megabytes then costs a few hundred page faults instead of tens of thousands,
// which on some machines is most of the time spent writing it.
void Writer::grow(size_t n) {
  // With 1000 bytes used of a capacity of 1024 and n = 100, cap is max(1100, 2048) = 2048. Taking
  // the larger of the two also covers a single piece bigger than the doubled buffer.
  size_t cap = std::max(out_.size() + n, out_.capacity() * 2);
  if (cap < kHugePageWorthyBytes) {
    out_.reserve(cap);
    return;
  }
  // The advice has to reach the pages before they are first written, so the text is copied into a
  // new string instead of letting out_ grow in place. Both buffers exist until the function
  // returns and the old one, swapped into grown, is freed.
  std::string grown;
  reserveBytes(grown, cap);
  grown.append(out_);
  out_.swap(grown);
}

// Makes a writer for elements that are written apart and joined later with appendElements(). The
// copied stack gives them the right indentation, and `continuing` decides the first separator:
// when true the text begins with a comma, when false it begins like the first element of the
// container.
Writer Writer::elementWriter(const std::vector<uint8_t>& stack, bool continuing) const {
  Writer sub(indent_);
  sub.stack_ = stack;
  if (!sub.stack_.empty()) {
    if (continuing) {
      sub.stack_.back() |= kHasMembers;
    } else {
      sub.stack_.back() &= static_cast<uint8_t>(~kHasMembers);
    }
  }
  return sub;
}

bool Writer::openHasMembers() const { return !stack_.empty() && (stack_.back() & kHasMembers); }

// The text must already carry its own commas and line breaks, since none are added here. Empty
// text returns before the flag is set, so a container that received no elements still closes as an
// empty one; any other text makes the next value start with a comma.
void Writer::appendElements(std::string_view text) {
  if (text.empty()) return;
  if (sink_ && text.size() >= chunk_ / 4) {
    // A large piece goes to the sink as it stands, after what is buffered, without a copy.
    flush();
    sink_(text);
  } else {
    maybeFlush();
    room(text.size());
    out_.append(text);
  }
  if (!stack_.empty()) stack_.back() |= kHasMembers;
}

void Writer::newline() {
  room(1 + stack_.size() * 2);
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

// Without a sink this does nothing and the whole document stays in out_. With one, out_ is cleared
// and reused after the call, so the sink must be done with the text when it returns.
void Writer::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(out_);
  out_.clear();
}

// Puts what has to stand before a value. After a key that is nothing, because key() has already
// written the comma and the colon; at the top level it is nothing either. In an array it is a
// comma unless the element is the first, then a line break when indenting. A value written without
// passing through here would leave afterKey_ set and lose a later comma.
void Writer::beforeValue() {
  maybeFlush();
  room(64);
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  uint8_t& top = stack_.back();
  if (top & kHasMembers) out_.push_back(',');
  top |= kHasMembers;
  if (indent_) newline();
}

void Writer::key(std::string_view k) {
  maybeFlush();
  room(k.size() * 6 + 64);
  if (!stack_.empty()) {
    uint8_t& top = stack_.back();
    if (top & kHasMembers) out_.push_back(',');
    top |= kHasMembers;
    if (indent_) newline();
  }
  appendQuoted(out_, k);
  out_.push_back(':');
  if (indent_) out_.push_back(' ');
  afterKey_ = true;
}

void Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  stack_.push_back(kObject);
}

void Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  stack_.push_back(0);
}

void Writer::endObject() {
  // The flag is read before the pop discards it, and the line break comes after the pop so that
  // the bracket is indented one level less than the members. An object without members stays {} on
  // one line. endArray() works the same way.
  bool members = !stack_.empty() && (stack_.back() & kHasMembers);
  if (!stack_.empty()) stack_.pop_back();
  if (indent_ && members) newline();
  out_.push_back('}');
}

void Writer::endArray() {
  bool members = !stack_.empty() && (stack_.back() & kHasMembers);
  if (!stack_.empty()) stack_.pop_back();
  if (indent_ && members) newline();
  out_.push_back(']');
}

void Writer::null() {
  beforeValue();
  out_.append("null");
}

void Writer::value(std::string_view s) {
  beforeValue();
  room(s.size() * 6 + 2);
  appendQuoted(out_, s);
}

void Writer::value(bool b) {
  beforeValue();
  out_.append(b ? "true" : "false");
}

void Writer::value(double d) {
  beforeValue();
  appendDouble(out_, d);
}

void Writer::writeInt(int64_t v) {
  beforeValue();
  // The longest values, -9223372036854775808 here and 18446744073709551615 in writeUint(), take 20
  // characters, so the conversion cannot run out of room and its error code needs no check.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(res.ptr - buf));
}

void Writer::writeUint(uint64_t v) {
  beforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(res.ptr - buf));
}

namespace {
// Room a per-thread buffer of inflated text may keep after an unusually large text.
void releaseLargeScratch(std::string& scratch) {
  // Swapping with an empty string gives the memory back, which clear() need not do. A buffer of up
  // to 1 MiB stays with the thread for the next text.
  if (scratch.capacity() > (1u << 20)) std::string().swap(scratch);
}
}  // namespace

void Writer::value(const PackedText& s) {
  thread_local std::string plain;  // used only by a packed text
  // The view may point into plain, so the buffer can be released only after the text has been
  // written.
  value(s.view(plain));
  releaseLargeScratch(plain);
}

void Writer::value(const std::vector<std::string>& list) {
  beginArray();
  for (const auto& s : list) value(std::string_view(s));
  endArray();
}

void Writer::value(const PackedList& list) {
  thread_local std::string plain;  // used only by a packed list
  beginArray();
  list.forEach(plain, [&](std::string_view s) { value(s); });
  endArray();
  releaseLargeScratch(plain);
}

void Writer::value(const nlohmann::json& j) { writeNode(j); }

// Recurses once per nesting level; documents parsed by Reader are held to kMaxDepth levels.
// Discarded and binary nodes have no JSON form and are written as null, which keeps the
// surrounding commas and keys valid.
void Writer::writeNode(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: value(j.get<bool>()); break;
    case T::number_integer: writeInt(j.get<int64_t>()); break;
    case T::number_unsigned: writeUint(j.get<uint64_t>()); break;
    case T::number_float: value(j.get<double>()); break;
    case T::string: value(std::string_view(j.get_ref<const std::string&>())); break;
    case T::binary: null(); break;
    case T::array:
      beginArray();
      for (const auto& item : j) writeNode(item);
      endArray();
      break;
    case T::object:
      // The object keeps its keys in ascending byte order.
      beginObject();
      for (auto it = j.begin(); it != j.end(); ++it) {
        key(it.key());
        writeNode(it.value());
      }
      endObject();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Pull reader

namespace {

// 1 for bytes that end a plain run inside a string: '"', '\\', control bytes, non-ASCII.
struct StringTable {
  uint8_t t[256];
  constexpr StringTable() : t{} {
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t[static_cast<unsigned char>('"')] = 1;
    t[static_cast<unsigned char>('\\')] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  }
};
constexpr StringTable kStringStop;

constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";

// Returns the first byte at or after p that needs attention, or end when there is none, so a
// caller must compare the result with end before looking at the byte.
inline const char* plainRun(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  while (u + 4 <= e && !(kStringStop.t[u[0]] | kStringStop.t[u[1]] | kStringStop.t[u[2]] |
                         kStringStop.t[u[3]])) {
    u += 4;
  }
  while (u < e && !kStringStop.t[*u]) ++u;
  return reinterpret_cast<const char*>(u);
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (p + 4 <= end checked by the caller); -1 when they are not hex.
inline int32_t hex4(const char* p) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    // Each digit moves the earlier ones up by four bits: 00e9 goes through 0, 0, 0xe and 0xe9,
    // which is 233. Four digits never exceed 0xFFFF, so -1 cannot be mistaken for a value.
    v = (v << 4) | h;
  }
  return v;
}

// The end of a number at p, or nullptr when p does not start a valid JSON number.
// isInteger tells whether it has neither a fraction nor an exponent.
const char* scanNumber(const char* p, const char* end, bool& isInteger) {
  isInteger = true;
  if (p < end && *p == '-') ++p;
  if (p >= end) return nullptr;
  // A leading zero takes no further digits. For 012 the scan ends after the 0, and the 12 left
  // over fails where a separator or the end is expected. "-", "1." and "1e+" give nullptr, because
  // a digit must follow in each of these places.
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && *p >= '0' && *p <= '9') ++p;
  } else {
    return nullptr;
  }
  if (p < end && *p == '.') {
    isInteger = false;
    ++p;
    if (p >= end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    isInteger = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p >= end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  return p;
}

// Compares a prefix only. In truex the word true matches, and the x left behind is rejected by the
// next check for a separator or by finish().
bool hasLiteral(const char* p, const char* end, std::string_view lit) {
  return static_cast<size_t>(end - p) >= lit.size() && std::memcmp(p, lit.data(), lit.size()) == 0;
}

}  // namespace

// Only the first failure counts, as later ones are mere consequences of it. The offset must be
// taken before p_ jumps to end_; that jump makes every later bounds check see the end of the
// input, so loops over the text stop.
void Reader::fail(const char* what) {
  if (failed_) return;
  failed_ = true;
  errorWhat_ = what;
  errorOffset_ = static_cast<size_t>(p_ - begin_);
  p_ = end_;
}

void Reader::failDepth() {
  if (failed_) return;
  tooDeep_ = true;
  fail("nested too deep");
}

// Meant for after the top-level value has been read: anything but white space still left is then a
// failure of its own. An earlier failure is reported unchanged, with its byte offset unless the
// nesting limit was the reason.
Error Reader::finish() {
  if (!failed_) {
    ws();
    if (p_ != end_) fail("unexpected data after the top-level value");
  }
  if (!failed_) return {};
  if (tooDeep_) return Error::New(strf("invalid JSON: nested deeper than %d levels", kMaxDepth));
  return Error::New(strf("invalid JSON at offset %zu: %s", errorOffset_, errorWhat_));
}

// True leaves the cursor just past the opening bracket with depth_ raised; closeIfEmpty() or
// nextMember() lowers it again at the closing one. A value of another kind is skipped whole and
// gives false without a failure, so false alone does not mean that the input is broken.
bool Reader::enterContainer(char open) {
  ws();
  if (failed_) return false;
  if (p_ >= end_) {
    fail("unexpected end of input");
    return false;
  }
  if (*p_ != open) {
    skip();
    return false;
  }
  ++p_;
  if (++depth_ > kMaxDepth) {
    failDepth();
    return false;
  }
  return true;
}

// Belongs between enterContainer() and the first member. nextMember() accepts only a comma or the
// closing bracket, so it can follow a member but cannot start a container.
bool Reader::closeIfEmpty(char close) {
  ws();
  if (p_ < end_ && *p_ == close) {
    ++p_;
    --depth_;
    return true;
  }
  return false;
}

// True means that a comma was consumed and a member has to follow. In [1,] the reader therefore
// goes on to a value, finds ']' and fails there, so trailing commas are rejected.
bool Reader::nextMember(char close) {
  if (failed_) return false;
  ws();
  if (p_ < end_) {
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ == close) {
      ++p_;
      --depth_;
      return false;
    }
  }
  fail(close == '}' ? "expected ',' or '}' after an object member"
                    : "expected ',' or ']' after an array element");
  return false;
}

// A key of plain bytes is returned as a view into the input, any other as a view of keyBuf_, which
// the next such key overwrites. It must be used or copied before another key is read. A failure
// also returns an empty view, so failed_ tells it from an empty key.
std::string_view Reader::readKey() {
  ws();
  if (p_ >= end_ || *p_ != '"') {
    fail("expected a string key");
    return {};
  }
  std::string_view k;
  const char* start = p_ + 1;
  const char* q = plainRun(start, end_);
  if (q < end_ && *q == '"') {
    k = std::string_view(start, static_cast<size_t>(q - start));
    p_ = q + 1;
  } else {
    if (!readStringInto(keyBuf_)) return {};
    k = keyBuf_;
  }
  ws();
  if (p_ >= end_ || *p_ != ':') {
    fail("expected ':' after an object key");
    return {};
  }
  ++p_;
  return k;
}

// p_ at the opening quote. Decodes escapes; every byte that is not valid UTF-8 becomes U+FFFD.
bool Reader::readStringInto(std::string& out) {
  out.clear();
  const char* p = p_ + 1;
  const char* q = plainRun(p, end_);
  if (q < end_ && *q == '"') {
    out.assign(p, static_cast<size_t>(q - p));
    p_ = q + 1;
    return true;
  }
  // Reserve up to the closing quote so a long text is allocated once.
  {
    // Finds the first quote with an even number of backslashes before it: one backslash escapes
    // the quote, two escape each other and leave the quote to end the string. The distance is only
    // a size estimate, since an invalid byte grows to three, and the string then grows as usual.
    const char* c = q;
    for (;;) {
      c = static_cast<const char*>(std::memchr(c, '"', static_cast<size_t>(end_ - c)));
      if (!c) break;
      const char* b = c;
      while (b > p && b[-1] == '\\') --b;
      if (((c - b) & 1) == 0) break;
      ++c;
    }
    if (c) out.reserve(static_cast<size_t>(c - p));
  }
  const char* start = p;
  p = q;
  for (;;) {
    p = plainRun(p, end_);
    if (p >= end_) {
      p_ = p;
      fail("unterminated string");
      return false;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out.append(start, static_cast<size_t>(p - start));
      p_ = p + 1;
      return true;
    }
    if (c >= 0x80) {
      size_t len = 1;
      char32_t r = utf8::decode(std::string_view(p, static_cast<size_t>(end_ - p)), 0, len);
      // Each invalid byte is replaced on its own and scanning resumes at the next one, so one
      // broken sequence can give several U+FFFD. A U+FFFD stored properly has length 3 and stays
      // in the run.
      if (r == utf8::kReplacement && len == 1) {
        out.append(start, static_cast<size_t>(p - start));
        out.append(kReplacementUTF8, 3);
        ++p;
        start = p;
      } else {
        p += len;
      }
      continue;
    }
    if (c < 0x20) {
      p_ = p;
      fail("control character in string");
      return false;
    }
    // Backslash escape.
    out.append(start, static_cast<size_t>(p - start));
    if (p + 1 >= end_) {
      p_ = p;
      fail("unterminated string");
      return false;
    }
    char e = p[1];
    p += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // p already stands past the 'u', so only the four digits have to remain.
        int32_t v = end_ - p >= 4 ? hex4(p) : -1;
        if (v < 0) {
          p_ = p;
          fail("invalid \\u escape in string");
          return false;
        }
        p += 4;
        char32_t r = static_cast<char32_t>(v);
        if (v >= 0xD800 && v <= 0xDBFF) {
          // A high surrogate pairs with a following low one; a lone half reads as U+FFFD.
          int32_t lo = -1;
          // A second escape takes six bytes. If it is no low half it is not consumed here, so it
          // is decoded on the next turn as a character of its own, or fails there.
          if (end_ - p >= 6 && p[0] == '\\' && p[1] == 'u') lo = hex4(p + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            // For D83D followed by DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            r = 0x10000 + ((static_cast<char32_t>(v) - 0xD800) << 10) +
                (static_cast<char32_t>(lo) - 0xDC00);
            p += 6;
          } else {
            r = utf8::kReplacement;
          }
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
          r = utf8::kReplacement;
        }
        utf8::append(out, r);
        break;
      }
      default:
        p_ = p - 1;
        fail("invalid escape in string");
        return false;
    }
    start = p;
  }
}

// Steps over a string without building it, yet rejects the same control bytes, escapes and missing
// quotes as readStringInto(), so a document is accepted or refused alike whether a string is read
// or skipped.
void Reader::skipString() {
  const char* p = p_ + 1;
  for (;;) {
    p = plainRun(p, end_);
    if (p >= end_) {
      p_ = p;
      fail("unterminated string");
      return;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      p_ = p + 1;
      return;
    }
    if (c >= 0x80) {
      ++p;  // invalid bytes are tolerated here as when reading
      continue;
    }
    if (c < 0x20) {
      p_ = p;
      fail("control character in string");
      return;
    }
    if (p + 1 >= end_) {
      p_ = p;
      fail("unterminated string");
      return;
    }
    char e = p[1];
    if (e == 'u') {
      // p is still at the backslash here, so six bytes are needed: the backslash, the 'u' and four
      // digits.
      if (end_ - p < 6 || hex4(p + 2) < 0) {
        p_ = p;
        fail("invalid \\u escape in string");
        return;
      }
      p += 6;
    } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
               e == 'r' || e == 't') {
      p += 2;
    } else {
      p_ = p;
      fail("invalid escape in string");
      return;
    }
  }
}

namespace {

// Past the closing quote of the string whose text starts at p, or nullptr when it does not end.
// A quote ends the string unless an odd number of backslashes stands right before it.
const char* skipStringQuickly(const char* p, const char* end) {
  // Stays at the beginning of the text while p moves on past escaped quotes, and so bounds the
  // backward count of backslashes.
  const char* start = p;
  for (;;) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    if (!q) return nullptr;
    const char* b = q;
    while (b > start && b[-1] == '\\') --b;
    if (((q - b) & 1) == 0) return q + 1;
    p = q + 1;
  }
}

}  // namespace

namespace detail {

// Finds where a value ends without validating it: brackets are counted without regard to their
// kind, so [1} passes, and a bare word runs to the next delimiter. Strings are stepped over whole,
// so brackets inside them do not count. p must be at the value itself, since white space there
// gives nullptr, as does a container or string that never closes.
const char* scanValueQuickly(const char* p, const char* end) {
  if (p >= end) return nullptr;
  char c = *p;
  if (c == '"') return skipStringQuickly(p + 1, end);
  if (c != '{' && c != '[') {
    const char* b = p;
    while (p < end && *p != ',' && *p != ']' && *p != '}' && *p != ' ' && *p != '\n' && *p != '\r' &&
           *p != '\t' && *p != '"' && *p != '{' && *p != '[')
      ++p;
    return p == b ? nullptr : p;
  }
  int depth = 0;
  while (p < end) {
    c = *p;
    if (c == '"') {
      p = skipStringQuickly(p + 1, end);
      if (!p) return nullptr;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return p + 1;
    }
    ++p;
  }
  return nullptr;
}

const char* skipSpace(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

}  // namespace detail

using detail::scanValueQuickly;
using detail::skipSpace;

// Picks up to `pieces` places at which to divide the objects between from and to. With a width of
// 100 and 4 pieces the searches begin at 25, 50 and 75, and each takes the next '{' that follows a
// '}' and a comma. The same pattern can occur in a nested array or inside a text, so a start is a
// candidate and not proof of an element of this array.
std::vector<const char*> Reader::pieceStarts(const char* from, const char* to, size_t pieces) const {
  std::vector<const char*> starts{from};
  const size_t width = static_cast<size_t>(to - from);
  for (size_t k = 1; k < pieces; ++k) {
    // A long element may have carried the previous start beyond this mark. Beginning at least one
    // byte after it keeps the starts strictly ascending.
    const char* p = std::max(from + width * k / pieces, starts.back() + 1);
    while (p < to) {
      const char* close = static_cast<const char*>(std::memchr(p, '}', static_cast<size_t>(to - p)));
      if (!close) {
        p = to;
        break;
      }
      const char* q = skipSpace(close + 1, end_);
      if (q < end_ && *q == ',') {
        q = skipSpace(q + 1, end_);
        if (q < to && *q == '{') {
          p = q;
          break;
        }
      }
      p = close + 1;
    }
    // Later marks search from here or further on and would find nothing either, so fewer starts
    // than asked for may come back.
    if (p >= to) break;
    starts.push_back(p);
  }
  return starts;
}

// Returns a view into the input where possible, and otherwise a view of a new string in spill.
// Adding to the end of a deque does not move its elements, so views handed out earlier stay valid
// as long as the input and spill do.
std::string_view Reader::readText(std::deque<std::string>& spill) {
  ws();
  if (p_ >= end_ || *p_ != '"') {
    skip();
    return {};
  }
  // A text that reads as it is stored is its own view: its plain runs, and bytes of UTF-8
  // sequences that read as themselves, up to the closing quote.
  const char* s = p_ + 1;
  const char* p = s;
  for (;;) {
    p = plainRun(p, end_);
    if (p >= end_) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      p_ = p + 1;
      return {s, static_cast<size_t>(p - s)};
    }
    if (c < 0x80) break;
    size_t len = 1;
    const char32_t r = utf8::decode(std::string_view(p, static_cast<size_t>(end_ - p)), 0, len);
    if (r == utf8::kReplacement && len == 1) break;
    p += len;
  }
  // p_ is still at the opening quote, because the loop moved only its own p. readStringInto()
  // therefore starts over, and decodes the escapes, replaces invalid bytes or reports the failure.
  std::string& out = spill.emplace_back();
  if (!readStringInto(out)) return {};
  return out;
}

// Looks ahead without moving the cursor. The result is the first byte after '[' that is not white
// space, which may be ']' or the end of the input; nullptr means that no array starts here.
const char* Reader::openArrayQuickly() const {
  const char* p = skipSpace(p_, end_);
  if (p >= end_ || *p != '[') return nullptr;
  return skipSpace(p + 1, end_);
}

// Appends up to `most` elements as views of their raw text, starting with the one at p. For 1, 2,
// 3] and most = 2 it adds 1 and 2 and returns the address of 3 with closed false, ready to carry
// on; with closed true the result is just past ']'. On nullptr the elements found so far remain in
// the list.
const char* Reader::scanElements(const char* p, size_t most, std::vector<std::string_view>& elements,
                                 bool& closed) const {
  closed = false;
  for (size_t k = 0; k < most; ++k) {
    const char* b = p;
    p = scanValueQuickly(p, end_);
    if (!p) return nullptr;
    elements.emplace_back(b, static_cast<size_t>(p - b));
    p = skipSpace(p, end_);
    if (p >= end_) return nullptr;
    if (*p == ']') {
      closed = true;
      return p + 1;
    }
    if (*p != ',') return nullptr;
    p = skipSpace(p + 1, end_);
  }
  return p;
}

const char* Reader::splitArray(std::vector<std::string_view>& elements) const {
  elements.clear();
  const char* p = openArrayQuickly();
  if (!p) return nullptr;
  // An empty array has to be caught here, since scanElements() expects a value and would return
  // nullptr at ']'. The non-null result with no elements tells it from text that is not an array.
  if (p < end_ && *p == ']') return p + 1;
  bool closed = false;
  return scanElements(p, SIZE_MAX, elements, closed);
}

// Grants the walker's builders access to the reader's string routines.
struct ReaderAccess {
  Reader& r;
  void skipString() { r.skipString(); }
  bool readStringInto(std::string& out) { return r.readStringInto(out); }
};

namespace {

// Walker callbacks that only check the syntax.
struct SkipBuilder {
  void open(char) {}
  void close() {}
  void empty(char) {}
  void key(std::string_view) {}
  // walk() moves the cursor past numbers and literals itself but leaves strings to the builder, so
  // even a builder that keeps nothing has to consume them.
  void string(ReaderAccess& r) { r.skipString(); }
  void literal(int) {}
  void number(const char*, const char*, bool) {}
};

// Walker callbacks that build a document.
class DomBuilder {
 public:
  explicit DomBuilder(nlohmann::json& root) : root_(root) {}
  void open(char c) {
    nlohmann::json& s = slot();
    s = c == '{' ? nlohmann::json::object() : nlohmann::json::array();
    // The pointer stays valid while the container is open: its parent receives no other member
    // until close(), so the parent's storage does not move.
    stack_.push_back(&s);
  }
  void close() { stack_.pop_back(); }
  void empty(char c) { slot() = c == '{' ? nlohmann::json::object() : nlohmann::json::array(); }
  void key(std::string_view k) { key_.assign(k); }
  void string(ReaderAccess& r) {
    nlohmann::json& s = slot();
    // The node is made a string first so that the text is decoded directly into the node's own
    // storage.
    s = nlohmann::json::string_t();
    r.readStringInto(s.get_ref<nlohmann::json::string_t&>());
  }
  void literal(int kind) {  // 0 null, 1 false, 2 true
    nlohmann::json& s = slot();
    if (kind == 0) {
      s = nullptr;
    } else {
      s = kind == 2;
    }
  }
  void number(const char* b, const char* e, bool isInteger) {
    nlohmann::json& s = slot();
    if (isInteger) {
      // Like nlohmann's own parser: unsigned when not negative, signed otherwise.
      if (*b != '-') {
        uint64_t u = 0;
        auto ru = std::from_chars(b, e, u);
        if (ru.ec == std::errc() && ru.ptr == e) {
          s = u;
          return;
        }
      } else {
        int64_t i = 0;
        auto r = std::from_chars(b, e, i);
        if (r.ec == std::errc() && r.ptr == e) {
          s = i;
          return;
        }
      }
    }
    // Reached by fractions, exponents and integers that do not fit 64 bits: 18446744073709551615
    // is kept exactly as unsigned, while 18446744073709551616 becomes a double.
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc()) {
      s = d;
    } else {
      s = nullptr;  // out of the range of a double
    }
  }

 private:
  // Gives the place for the next value: the root, a new element of the open array, or the member
  // named by the last key. It must be called once per value, as each call lengthens an array. A
  // repeated key finds the existing member, so the last value wins.
  nlohmann::json& slot() {
    if (stack_.empty()) return root_;
    nlohmann::json* top = stack_.back();
    if (top->is_array()) {
      top->push_back(nullptr);
      return top->back();
    }
    return (*top)[key_];
  }

  nlohmann::json& root_;
  std::vector<nlohmann::json*> stack_;
  std::string key_;
};

}  // namespace

// One value of any shape, iteratively: the nesting is kept in a list, never on the call stack.
template <class Builder>
void Reader::walk(Builder& b) {
  // Each turn of the outer loop reads one value, and the inner loop then takes a comma or closes
  // every container that ends there. For [1,{}] the '[' is opened, 1 is read, the comma starts
  // another turn, {} goes to empty(), and ']' closes the array, which leaves the list empty and
  // ends the walk.
  std::vector<char> open;  // '{' or '[' per open container of this value
  ReaderAccess access{*this};
  for (;;) {
    ws();
    if (failed_) return;
    if (p_ >= end_) {
      fail("unexpected end of input");
      return;
    }
    char c = *p_;
    if (c == '{' || c == '[') {
      ++p_;
      // depth_ also counts containers entered through enterContainer(), so the limit holds for the
      // whole document and not just for this value.
      if (++depth_ > kMaxDepth) {
        failDepth();
        return;
      }
      ws();
      char close = c == '{' ? '}' : ']';
      if (p_ < end_ && *p_ == close) {
        ++p_;
        --depth_;
        b.empty(c);
      } else {
        open.push_back(c);
        b.open(c);
        if (c == '{') {
          std::string_view k = readKey();
          if (failed_) return;
          b.key(k);
        }
        continue;
      }
    } else if (c == '"') {
      b.string(access);
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view lit = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (!hasLiteral(p_, end_, lit)) {
        fail("invalid literal");
        return;
      }
      p_ += lit.size();
      b.literal(c == 'n' ? 0 : c == 'f' ? 1 : 2);
    } else {
      bool isInteger = false;
      const char* e = scanNumber(p_, end_, isInteger);
      if (!e) {
        fail("invalid character looking for a value");
        return;
      }
      b.number(p_, e, isInteger);
      p_ = e;
    }
    // A builder's string() has no result to test, so a bad string shows only here.
    if (failed_) return;
    // The value is complete: close finished containers, or move on to the next member.
    for (;;) {
      // With no container open, the requested value is complete. Whatever follows it is left for
      // the caller to check.
      if (open.empty()) return;
      ws();
      char kind = open.back();
      char close = kind == '{' ? '}' : ']';
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        if (kind == '{') {
          std::string_view k = readKey();
          if (failed_) return;
          b.key(k);
        }
        break;
      }
      if (p_ < end_ && *p_ == close) {
        ++p_;
        --depth_;
        open.pop_back();
        b.close();
        continue;
      }
      fail(kind == '{' ? "expected ',' or '}' after an object member"
                       : "expected ',' or ']' after an array element");
      return;
    }
  }
}

void Reader::skip() {
  if (failed_) return;
  SkipBuilder b;
  walk(b);
}

// A failure partway leaves out holding what was built up to that point, so the result counts only
// if the reader has not failed.
void Reader::readValue(nlohmann::json& out) {
  out = nullptr;
  if (failed_) return;
  DomBuilder b(out);
  walk(b);
}

// Keeps an object only. Any other value is still checked for syntax while it is passed over, and
// is stored as null.
void Reader::read(nlohmann::json& out) {
  ws();
  if (p_ < end_ && *p_ == '{') {
    readValue(out);
  } else {
    skip();
    out = nullptr;
  }
}

// A value that is not a string, null included, is skipped and leaves out empty without a failure.
// The reads of numbers and booleans follow the same rule with 0 and false.
void Reader::read(std::string& out) {
  ws();
  if (p_ < end_ && *p_ == '"') {
    if (!readStringInto(out)) out.clear();
  } else {
    skip();
    out.clear();
  }
}

void Reader::read(int64_t& out) {
  out = 0;
  ws();
  if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
    bool isInteger = false;
    const char* e = scanNumber(p_, end_, isInteger);
    if (!e) {
      fail("invalid number");
      return;
    }
    // 2.0 and 1e3 are not taken as integers and leave 0, as does a whole number outside the
    // int64_t range. The number is consumed in each case, so the cursor stays in step.
    if (isInteger) {
      int64_t v = 0;
      auto r = std::from_chars(p_, e, v);
      if (r.ec == std::errc() && r.ptr == e) out = v;
    }
    p_ = e;
    return;
  }
  skip();
}

void Reader::read(double& out) {
  out = 0;
  ws();
  if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
    bool isInteger = false;
    const char* e = scanNumber(p_, end_, isInteger);
    if (!e) {
      fail("invalid number");
      return;
    }
    double v = 0;
    auto r = std::from_chars(p_, e, v);
    if (r.ec == std::errc() && r.ptr == e) out = v;
    p_ = e;
    return;
  }
  skip();
}

void Reader::read(bool& out) {
  out = false;
  ws();
  if (hasLiteral(p_, end_, "true")) {
    out = true;
    p_ += 4;
    return;
  }
  if (hasLiteral(p_, end_, "false")) {
    p_ += 5;
    return;
  }
  skip();
}

void Reader::read(std::vector<std::string>& out) {
  out.clear();
  readArray([&] {
    out.emplace_back();
    read(out.back());
  });
}

void read(Reader& r, PackedList& out) {
  out.clear();
  // One buffer serves all the elements. read() clears it for an element that is not a text, so
  // such an element is added as an empty one and the later ones keep their positions.
  std::string item;
  r.readArray([&] {
    r.read(item);
    out.push_back(item);
  });
}

// ---------------------------------------------------------------------------------------------
// Whole documents

Error parseJSON(std::string_view text, nlohmann::json& out) {
  try {
    Reader r(text);
    // Parsing goes into a local document that is moved out only after finish() has accepted the
    // whole text, so out is untouched when an error is returned.
    nlohmann::json doc;
    r.readValue(doc);
    if (Error err = r.finish()) return err;
    out = std::move(doc);
    return {};
  } catch (const std::exception& ex) {  // out of memory
    return Error::New(std::string("parse JSON: ") + ex.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Plain values

void fromJSON(const nlohmann::json& j, std::string& out) {
  if (j.is_string()) {
    out = j.get_ref<const std::string&>();
  } else {
    out.clear();
  }
}

void fromJSON(const nlohmann::json& j, PackedText& out) {
  if (j.is_string()) {
    out = j.get_ref<const std::string&>();
  } else {
    out.clear();
  }
}

void fromJSON(const nlohmann::json& j, int64_t& out) {
  out = 0;
  // nlohmann's is_number_integer() is true for unsigned numbers too, so these are excluded here
  // and checked against the range below. 9223372036854775808 is one too large and leaves 0 instead
  // of wrapping to a negative number.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
  } else if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(u);
    }
  }
}

void fromJSON(const nlohmann::json& j, double& out) {
  out = j.is_number() ? j.get<double>() : 0.0;
}

void fromJSON(const nlohmann::json& j, bool& out) { out = j.is_boolean() && j.get<bool>(); }

void fromJSON(const nlohmann::json& j, std::vector<std::string>& out) {
  out.clear();
  if (!j.is_array()) return;
  // There is one entry per element, and an element that is not a text leaves its entry empty, so
  // indexes match those of the JSON array.
  out.resize(j.size());
  size_t i = 0;
  for (const auto& item : j) fromJSON(item, out[i++]);
}

void fromJSON(const nlohmann::json& j, PackedList& out) {
  out.clear();
  if (!j.is_array()) return;
  for (const auto& item : j) out.push_back(item.is_string() ? std::string_view(item.get_ref<const std::string&>()) : "");
}

void fromJSON(const nlohmann::json& j, nlohmann::json& out) {
  if (j.is_object()) {
    out = j;
  } else {
    out = nullptr;
  }
}

}  // namespace zv::json

namespace zv::json {

namespace detail {
// A missing member and a j that is not an object both give the one shared null, so callers need no
// separate test. Otherwise the reference points into j and lives no longer than the member does.
const nlohmann::json& memberOf(const nlohmann::json& j, const char* key) {
  static const nlohmann::json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}
}  // namespace detail

namespace {
const char* kindOf(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::string: return "a text";
    case nlohmann::json::value_t::boolean: return "true or false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "a whole number";
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::object: return "an object";
    default: return "null";
  }
}
}  // namespace

// Keeps the first mismatch only. Names are joined with dots, while pieces that begin with '[' are
// attached directly: the pieces items, [2] and name give "items[2].name: expected a text, found a
// list". At the top level the path and its colon are left out.
void StrictDecoder::mismatch(const char* expected, const nlohmann::json& j) {
  if (failed()) return;
  std::string where;
  for (const std::string& piece : path_) {
    if (!where.empty() && piece.front() != '[') where += '.';
    where += piece;
  }
  error_ = (where.empty() ? "" : where + ": ") + "expected " + expected + ", found " + kindOf(j);
}

// Null counts as a value left out, which is also what memberOf() gives for a missing member: it
// yields the zero value without a mismatch. The other reads here treat null the same way.
void StrictDecoder::read(const nlohmann::json& j, std::string& out) {
  out.clear();
  if (j.is_string()) {
    out = j.get_ref<const std::string&>();
  } else if (!j.is_null()) {
    mismatch("a text", j);
  }
}

void StrictDecoder::read(const nlohmann::json& j, int64_t& out) {
  out = 0;
  if (j.is_null()) return;
  // Unsigned is tested first because is_number_integer() holds for it as well. A value above the
  // int64_t maximum falls through to the mismatch, where the lenient fromJSON() would quietly give
  // 0.
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(u);
      return;
    }
  } else if (j.is_number_integer()) {
    out = j.get<int64_t>();
    return;
  }
  mismatch("a whole number", j);
}

void StrictDecoder::read(const nlohmann::json& j, double& out) {
  out = 0;
  // Whole numbers are accepted too and converted, so 3 reads as 3.0.
  if (j.is_number()) {
    out = j.get<double>();
  } else if (!j.is_null()) {
    mismatch("a number", j);
  }
}

void StrictDecoder::read(const nlohmann::json& j, bool& out) {
  out = false;
  if (j.is_boolean()) {
    out = j.get<bool>();
  } else if (!j.is_null()) {
    mismatch("true or false", j);
  }
}

void StrictDecoder::read(const nlohmann::json& j, std::vector<std::string>& out) { read<std::string>(j, out); }

void StrictDecoder::read(const nlohmann::json& j, nlohmann::json& out) {
  out = nullptr;
  if (j.is_object()) {
    out = j;
  } else if (!j.is_null()) {
    mismatch("an object", j);
  }
}

}  // namespace zv::json
