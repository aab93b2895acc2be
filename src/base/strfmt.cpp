/*
 * Builds strings in two ways: strf() formats into a stack buffer and goes to the heap only for
 * long results, while quote() walks UTF-8 text one character at a time and escapes what is not
 * printable.
 */
#include "base/strfmt.h"

#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"

namespace zv {

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The first vsnprintf uses up ap, so a second pass needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  char buf[256];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string out;
  // A formatting error gives an empty string.
  if (n < 0) {
    va_end(ap2);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n));
    // n leaves out the terminator, which goes into the byte that std::string keeps after its last
    // character.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

std::string quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t r = utf8::decode(s, i, len);
    // A replacement character of length 1 marks an invalid byte; a genuine U+FFFD takes three
    // bytes and is handled below.
    if (r == utf8::kReplacement && len == 1) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r == ' ' || utf8::isPrint(r)) {
          out.append(s.substr(i, len));
        } else if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          out.push_back(hex[(r >> 4) & 15]);
          out.push_back(hex[r & 15]);
        } else if (r < 0x10000) {
          out += "\\u";
          // Four hex digits from the top down: 0x200B gives 200b.
          for (int k = 12; k >= 0; k -= 4) out.push_back(hex[(r >> k) & 15]);
        } else {
          out += "\\U";
          for (int k = 28; k >= 0; k -= 4) out.push_back(hex[(r >> k) & 15]);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace zv
