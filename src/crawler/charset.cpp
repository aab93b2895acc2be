/*
 * Finds the character set of a page and turns its bytes into UTF-8. A decode call first asks for
 * the declared name, returns the body without conversion when that name is absent, means UTF-8 or
 * is not a plain set name, and otherwise maps it through iconvName and hands the text to convert.
 * The finders return names in lower case, which the exact label comparisons and the character
 * check in decodeHTMLBodyView depend on. An empty name means that nothing was declared. No state
 * is kept between calls.
 */
#include "crawler/charset.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>

#include "base/utf8.h"

namespace zv {

namespace {

bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lowerASCII(std::string_view s) { return utf8::asciiLower(s); }

// The charset named after "charset" in a meta content value (the HTML standard's algorithm
// for extracting a character encoding from a meta element).
std::string charsetFromMetaContent(std::string_view s) {
  std::string lc = lowerASCII(s);
  size_t pos = 0;
  for (;;) {
    size_t k = lc.find("charset", pos);
    if (k == std::string::npos) return "";
    size_t i = k + 7;
    while (i < lc.size() && isHTMLSpace(lc[i])) ++i;
    // The word without an equals sign is passed over and the search resumes behind it: in "charset
    // charset=koi8-r" the first hit at 0 is followed by "c", so pos becomes 7 and the second hit
    // gives "koi8-r".
    if (i >= lc.size() || lc[i] != '=') {
      pos = k + 7;
      continue;
    }
    ++i;
    while (i < lc.size() && isHTMLSpace(lc[i])) ++i;
    if (i >= lc.size()) return "";
    if (lc[i] == '"' || lc[i] == '\'') {
      char q = lc[i];
      size_t end = lc.find(q, i + 1);
      // A quote that is never closed yields no name at all, rather than the rest of the value.
      if (end == std::string::npos) return "";
      return lc.substr(i + 1, end - i - 1);
    }
    // An unquoted name ends at white space or a semicolon: in "text/html; charset=koi8-r; x" it
    // runs from 19 to 25.
    size_t end = i;
    while (end < lc.size() && !isHTMLSpace(lc[end]) && lc[end] != ';') ++end;
    return lc.substr(i, end - i);
  }
}

struct Attr {
  std::string name, value;
};

// Reads one attribute at pos (the prescan's "get an attribute"); false at the end of the tag.
bool getAttribute(std::string_view b, size_t& pos, Attr& out) {
  out = {};
  while (pos < b.size() && (isHTMLSpace(b[pos]) || b[pos] == '/')) ++pos;
  if (pos >= b.size() || b[pos] == '>') return false;
  while (pos < b.size()) {
    char c = b[pos];
    // An equals sign in first place belongs to the name, so the loop moves on even for input such
    // as "=x".
    if (c == '=' && !out.name.empty()) break;
    // White space after a name may still lead to "=", as in "charset = koi8-r". If something else
    // follows, the attribute has no value and pos already stands at the next one.
    if (isHTMLSpace(c)) {
      while (pos < b.size() && isHTMLSpace(b[pos])) ++pos;
      if (pos < b.size() && b[pos] == '=') break;
      return true;
    }
    // pos stays on the slash or bracket: the next call skips the slash, or sees ">" and reports
    // the end of the tag.
    if (c == '/' || c == '>') return true;
    out.name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    ++pos;
  }
  if (pos >= b.size()) return true;
  ++pos;  // '='
  while (pos < b.size() && isHTMLSpace(b[pos])) ++pos;
  if (pos >= b.size()) return true;
  if (b[pos] == '"' || b[pos] == '\'') {
    char q = b[pos++];
    while (pos < b.size() && b[pos] != q) {
      char c = b[pos++];
      out.value += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (pos < b.size()) ++pos;
    return true;
  }
  // Unlike in a name, a slash does not end an unquoted value: "charset=koi8-r/>" gives "koi8-r/".
  while (pos < b.size() && !isHTMLSpace(b[pos]) && b[pos] != '>') {
    char c = b[pos++];
    out.value += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return true;
}

// Names browsers treat as another set (the HTML standard's label table, the common cases).
std::string iconvName(const std::string& label) {
  // WINDOWS-1252 has printable characters at most of the bytes 0x80 to 0x9F, where ISO-8859-1 has
  // control codes, so curly quotes and dashes in mislabelled pages come out as text.
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" || label == "l1" ||
      label == "iso8859-1" || label == "cp819" || label == "iso_8859-1")
    return "WINDOWS-1252";
  if (label == "x-cp1251" || label == "cp1251") return "WINDOWS-1251";
  if (label == "koi8" || label == "koi" || label == "koi8_r" || label == "cskoi8r") return "KOI8-R";
  if (label == "gb2312" || label == "gbk" || label == "x-gbk") return "GBK";
  if (label == "shift_jis" || label == "sjis" || label == "x-sjis") return "SHIFT_JIS";
  // Other labels pass unchanged, and iconv_open decides whether it knows them.
  return label;
}

bool isUTF8Label(const std::string& l) { return l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8"; }

// ok tells only whether iconv knows the set. Bytes that fail to convert leave it true and show up
// as replacement characters in the result.
std::string convert(std::string_view in, const std::string& from, bool& ok) {
  ok = false;
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  ok = true;
  std::string out;
  // A first guess, 36 bytes for 10 bytes of input. One input byte can need three in UTF-8, so the
  // loop still has to be able to grow the buffer.
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  while (srcLeft > 0) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    // iconv moves src and dst forward and lowers both counts even when it fails, so used takes in
    // what was written before the error and the next pass resumes at the byte that stopped it.
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    // Only the output was full: no input is lost and no replacement character is due.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // A byte that does not convert (or a sequence cut at the end): one replacement character.
    if (out.size() - used < 3) out.resize(out.size() * 2);
    out[used++] = '\xEF';
    out[used++] = '\xBF';
    out[used++] = '\xBD';
    // EINVAL means that the input ends inside a sequence. The whole tail gets the one replacement
    // character, and there is nothing left to retry.
    if (errno == EINVAL) break;
    ++src;
    --srcLeft;
    // Returns the converter to its initial shift state, so that the bad byte does not colour the
    // bytes after it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any state the converter still holds.
  if (out.size() - used < 16) out.resize(out.size() + 16);
  char* dst = out.data() + used;
  size_t dstLeft = out.size() - used;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  used = out.size() - dstLeft;
  out.resize(used);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string contentTypeCharset(std::string_view contentType) {
  std::string lc = lowerASCII(contentType);
  size_t semi = lc.find(';');
  // Starts at the first semicolon, so the media type itself is never taken for a parameter.
  while (semi != std::string::npos) {
    size_t next = lc.find(';', semi + 1);
    std::string_view param = std::string_view(lc).substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    param = utf8::trimSpace(param);
    if (param.substr(0, 7) == "charset") {
      std::string_view v = utf8::trimSpace(param.substr(7));
      // Requiring "=" right after the word rules out longer names such as "charsetx". The first
      // real charset parameter decides, even when its value is empty.
      if (!v.empty() && v.front() == '=') {
        v = utf8::trimSpace(v.substr(1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        return std::string(utf8::trimSpace(v));
      }
    }
    semi = next;
  }
  return "";
}

std::string prescanMetaCharset(std::string_view body) {
  std::string_view b = body.substr(0, std::min<size_t>(1024, body.size()));
  size_t pos = 0;
  while (pos < b.size()) {
    size_t lt = b.find('<', pos);
    if (lt == std::string_view::npos) return "";
    pos = lt;
    if (b.substr(pos, 4) == "<!--") {
      // The search starts at the dashes of the opening, so "<!-->" is a complete comment that ends
      // at pos + 5.
      size_t end = b.find("-->", pos + 2);
      if (end == std::string_view::npos) return "";
      pos = end + 3;
      continue;
    }
    // The character after "meta" must end the tag name, otherwise "<metadata" would match.
    if (pos + 5 < b.size() && lowerASCII(b.substr(pos + 1, 4)) == "meta" && (isHTMLSpace(b[pos + 5]) || b[pos + 5] == '/')) {
      pos += 5;
      bool gotPragma = false;
      int needPragma = 0;  // 0 unknown, 1 no, 2 yes
      std::string charset;
      std::vector<std::string> seen;
      Attr a;
      while (getAttribute(b, pos, a)) {
        // Of repeated attributes the first counts.
        if (std::find(seen.begin(), seen.end(), a.name) != seen.end()) continue;
        seen.push_back(a.name);
        if (a.name == "http-equiv") {
          if (a.value == "content-type") gotPragma = true;
        } else if (a.name == "content") {
          if (charset.empty()) {
            std::string c = charsetFromMetaContent(a.value);
            if (!c.empty()) {
              charset = c;
              // A name found in content holds only if the same tag also has
              // http-equiv="content-type", which may come later, so the decision waits until all
              // attributes are read.
              needPragma = 2;
            }
          }
        } else if (a.name == "charset") {
          charset = std::string(utf8::trimSpace(a.value));
          needPragma = 1;
        }
      }
      if (needPragma == 0 || (needPragma == 2 && !gotPragma) || charset.empty()) continue;
      // The tag was just read as single-byte text, so the page cannot really be UTF-16.
      if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") charset = "utf-8";
      return charset;
    }
    // Any other tag: skip to its end.
    size_t gt = b.find('>', pos + 1);
    if (gt == std::string_view::npos) return "";
    pos = gt + 1;
  }
  return "";
}

DeclaredCharset detectDeclaredCharset(std::string_view body, std::string_view contentType) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return {"utf-8", 3};
  if (body.substr(0, 2) == "\xFE\xFF") return {"utf-16be", 2};
  if (body.substr(0, 2) == "\xFF\xFE") return {"utf-16le", 2};
  std::string c = contentTypeCharset(contentType);
  if (!c.empty()) return {c, 0};
  return {prescanMetaCharset(body), 0};
}

// The result points into body or into converted, so both must outlive it and stay unchanged while
// it is in use.
std::string_view decodeHTMLBodyView(std::string_view body, std::string_view contentType, std::string& converted) {
  DeclaredCharset d = detectDeclaredCharset(body, contentType);
  std::string_view text = body.substr(d.bomLength);
  if (d.name.empty() || isUTF8Label(d.name)) return text;
  // Only plain set names reach the converter.
  if (d.name.size() > 40 || !std::all_of(d.name.begin(), d.name.end(), [](char c) {
        // The slash is left out, so a label cannot carry one of iconv's "//" suffixes into
        // iconv_open.
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
      }))
    return body;
  bool known = false;
  converted = convert(text, iconvName(d.name), known);
  if (!known) return body;
  return converted;
}

std::string decodeHTMLBody(std::string_view body, std::string_view contentType) {
  std::string converted;
  std::string_view text = decodeHTMLBodyView(body, contentType, converted);
  // Equal data pointers mean that the view covers the converted text, which can be returned as it
  // is. Otherwise the view lies in the caller's body and is copied.
  if (text.data() == converted.data()) return converted;
  return std::string(text);
}

}  // namespace zv
