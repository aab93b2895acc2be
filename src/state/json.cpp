/*
 * Writes JSON token by token into a string buffer and parses JSON text under a nesting limit.
 * Writer keeps one byte of flags per open object or array, from which the key and value calls work
 * out commas and indentation; whole document trees pass through the same calls. With a sink set,
 * the buffer is handed over and emptied between tokens, so a large text need not be held whole.
 * Callers must pair each begin with its end and write a key before each member's value. parseJSON
 * feeds parser events to a depth-counting builder and replaces the caller's document only on
 * success.
 */
#include "state/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "state/strfmt.h"
#include "state/utf8.h"

namespace zv::json {

namespace {

// Flag bits of a Writer stack entry: an object starts as kObject, an array as 0, and kHasMembers
// joins with the first member.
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

void appendU(std::string& out, unsigned v) {
  char buf[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15],
                 kHex[v & 15]};
  out.append(buf, 6);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  size_t start = 0;
  while (i < n) {
    // Fast path: runs of bytes that are copied unchanged.
    while (i + 4 <= n && !(kEscape.t[p[i]] | kEscape.t[p[i + 1]] | kEscape.t[p[i + 2]] |
                           kEscape.t[p[i + 3]])) {
      i += 4;
    }
    while (i < n && !kEscape.t[p[i]]) ++i;
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      out.append(s.data() + start, i - start);
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: appendU(out, c); break;
      }
      ++i;
      start = i;
      continue;
    }
    size_t len = 1;
    char32_t r = utf8::decode(s, i, len);
    // The length tells a broken byte from a genuine U+FFFD in the text, which takes three bytes
    // and is copied as it is. Only the one bad byte is skipped, and decoding resumes right after
    // it.
    if (r == utf8::kReplacement && len == 1) {
      out.append(s.data() + start, i - start);
      out.append("\\ufffd");
      ++i;
      start = i;
      continue;
    }
    // Valid in JSON, but older JavaScript treats both as line ends inside string literals.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      appendU(out, static_cast<unsigned>(r));
      i += len;
      start = i;
      continue;
    }
    // A valid sequence is only stepped over; its bytes stay in the pending run.
    i += len;
  }
  out.append(s.data() + start, n - start);
  out.push_back('"');
}

void appendDouble(std::string& out, double d) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(d)) {
    out.push_back('0');
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  // 0.000001 and 1e20 are written in plain digits, 1e-7 and 1e21 with an exponent. Zero is
  // excluded because it would pass the test for small values. The shortest form within these
  // limits takes at most 25 characters, so buf cannot overflow.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  size_t len = static_cast<size_t>(res.ptr - buf);
  // Only a negative one-digit exponent matches: 1e-12 has no leading zero, and positive exponents
  // start at 21.
  if (exp && len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
    // 1e-07 -> 1e-7
    buf[len - 2] = buf[len - 1];
    --len;
  }
  out.append(buf, len);
}

// ---------------------------------------------------------------------------------------------
// Writer

void Writer::newline() {
  out_.push_back('\n');
  // Indents by the current depth, so the end methods pop their entry first to line the bracket up
  // with its opener.
  out_.append(stack_.size() * 2, ' ');
}

void Writer::flush() {
  if (!sink_ || out_.empty()) return;
  // The buffer is cleared right after this call, so the sink has to take the bytes during it.
  sink_(out_);
  out_.clear();
}

void Writer::beforeValue() {
  maybeFlush();
  // key() has already written the separator for this value: in {"a":1,"b":2} the comma comes from
  // the key "b", not from the 2.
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
  // Read before the pop, since an empty object stays {} on one line. The emptiness checks keep an
  // unmatched end from popping an empty stack.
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
  // The longest 64-bit integer, sign included, takes 20 characters.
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

void Writer::value(const std::vector<std::string>& list) {
  beginArray();
  for (const auto& s : list) value(std::string_view(s));
  endArray();
}

void Writer::value(const nlohmann::json& j) { writeNode(j); }

// Recurses once per nesting level, so stack use grows with the depth of the tree.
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
    // Binary data has no JSON form and is written as null.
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
// Parsing

namespace {

// Builds the document like nlohmann's own DOM builder, refusing deep nesting.
class DepthLimitedBuilder {
 public:
  using json = nlohmann::json;
  // The false turns off the DOM parser's own exceptions; syntax errors arrive in parse_error
  // instead.
  explicit DepthLimitedBuilder(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  // enter() runs first, so a container past the limit never reaches the DOM, and the false result
  // stops the parse.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) {
    errorPos_ = pos;
    errorText_ = ex.what();
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  size_t errorPos() const { return errorPos_; }
  const std::string& errorText() const { return errorText_; }

 private:
  bool enter() {
    // Objects and arrays count together; kMaxDepth open containers are accepted and the next one
    // is refused.
    if (++depth_ > kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  bool tooDeep_ = false;
  size_t errorPos_ = 0;
  std::string errorText_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error ..." ->
// "parse error at line 1, column 3: syntax error ..."
std::string cleanParseMessage(const std::string& what) {
  if (!what.empty() && what[0] == '[') {
    size_t close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

}  // namespace

Error parseJSON(std::string_view text, nlohmann::json& out) {
  try {
    nlohmann::json doc;
    DepthLimitedBuilder builder(doc);
    // The last two arguments make text after the document an error, as in "{} x", and refuse
    // comments.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    // Tested before ok: stopping for depth also makes sax_parse return false, but leaves no error
    // text and would be reported as a plain syntax error.
    if (builder.tooDeep()) {
      return Error::New(strf("invalid JSON: nested deeper than %d levels", kMaxDepth));
    }
    if (!ok) {
      std::string msg = builder.errorText().empty() ? std::string("syntax error")
                                                    : cleanParseMessage(builder.errorText());
      return Error::New("invalid JSON: " + msg);
    }
    // Reached only after a full parse, so on failure the caller's value stays as it was.
    out = std::move(doc);
    return {};
  } catch (const std::exception& ex) {
    return Error::New(std::string("invalid JSON: ") + ex.what());
  }
}

}  // namespace zv::json
