#include "storage/xml_escape.h"

#include "base/utf8.h"

namespace zv {

namespace {

constexpr std::string_view kReplacementUTF8 = "\xEF\xBF\xBD";

// Bytes copied as they are: printable ASCII other than the five escaped characters.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = true;
    plain[static_cast<unsigned char>('&')] = false;
    plain[static_cast<unsigned char>('<')] = false;
    plain[static_cast<unsigned char>('>')] = false;
    plain[static_cast<unsigned char>('"')] = false;
    plain[static_cast<unsigned char>('\'')] = false;
  }
};
constexpr PlainTable kPlain;

// The one escaping walk: dropControls removes the characters below U+0020 that XML cannot hold
// (xmlEsc) instead of writing U+FFFD for them (xmlText). Stops before the character that would
// take the text beyond maxUnits UTF-16 units; returns whether it stopped early.
bool escapeInto(std::string& out, std::string_view s, bool dropControls, size_t maxUnits) {
  size_t units = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // A run of plain bytes: each is one unit.
    size_t j = i;
    const size_t room = maxUnits - units;
    while (j < n && j - i < room && kPlain.plain[static_cast<unsigned char>(s[j])]) ++j;
    if (j > i) {
      out.append(s.data() + i, j - i);
      units += j - i;
      i = j;
      if (i >= n) break;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && dropControls) {
        ++i;
        continue;
      }
      if (units + 1 > maxUnits) return true;
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default:
          if (c < 0x20) {
            out += kReplacementUTF8;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++units;
      ++i;
      continue;
    }
    size_t len;
    const char32_t r = utf8::decode(s, i, len);
    const bool invalid = r == utf8::kReplacement && len == 1;
    const size_t need = r >= 0x10000 ? 2 : 1;
    if (units + need > maxUnits) return true;
    if (invalid || r == 0xFFFE || r == 0xFFFF) {
      out += kReplacementUTF8;
    } else {
      out.append(s.data() + i, len);
    }
    units += need;
    i += len;
  }
  return false;
}

}  // namespace

std::string cleanXMLText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len;
    const char32_t r = utf8::decode(s, i, len);
    if (r == utf8::kReplacement && len == 1) {
      out += kReplacementUTF8;
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  return out;
}

std::string xmlText(std::string_view s) {
  std::string out;
  s = utf8::trimSpace(s);
  out.reserve(s.size() + s.size() / 8);
  escapeInto(out, s, /*dropControls=*/false, static_cast<size_t>(-1));
  return out;
}

std::string xmlEsc(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  escapeInto(out, s, /*dropControls=*/true, static_cast<size_t>(-1));
  return out;
}

bool appendXMLEsc(std::string& out, std::string_view s, size_t maxUTF16) {
  return escapeInto(out, s, /*dropControls=*/true, maxUTF16);
}

}  // namespace zv
