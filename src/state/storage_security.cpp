/*
 * Filters header text line by line by field name and empties the cookie text of page rows; the
 * copying and in-place list forms both end in the single-row function, so they apply one rule.
 */
#include "state/storage_security.h"

#include "base/utf8.h"

namespace zv {

namespace {

bool isSensitiveHeader(std::string_view line) {
  // Without a colon, find gives npos and the whole line is taken as the name, so a bare "Cookie"
  // also matches.
  std::string name = utf8::toLower(utf8::trimSpace(line.substr(0, line.find(':'))));
  return name == "cookie" || name == "set-cookie" || name == "authorization" ||
         name == "proxy-authorization";
}

}  // namespace

std::string redactSensitiveResponseHeaders(std::string_view headerText) {
  if (utf8::isBlank(headerText)) return {};
  std::string text;
  text.reserve(headerText.size());
  for (size_t i = 0; i < headerText.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays in its line.
    if (headerText[i] == '\r' && i + 1 < headerText.size() && headerText[i + 1] == '\n') continue;
    text.push_back(headerText[i]);
  }
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  bool first = true;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!isSensitiveHeader(line)) {
      // The separator precedes every kept line but the first, so "A: 1\nCookie: x\nB: 2" gives "A:
      // 1\nB: 2" without a gap.
      if (!first) out.push_back('\n');
      out.append(line);
      first = false;
    }
    // Must come before the advance: npos + 1 wraps to 0, and the loop would never end.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return utf8::trim(out);
}

std::vector<PageResult> pageResultsForStorage(const std::vector<PageResult>& pages) {
  std::vector<PageResult> out = pages;
  redactPagesForStorage(out);
  return out;
}

void redactPageForStorage(PageResult& p) {
  p.HeaderText = redactSensitiveResponseHeaders(p.HeaderText);
  p.CookiesText.clear();
}

void redactPagesForStorage(std::vector<PageResult>& pages) {
  for (PageResult& p : pages) redactPageForStorage(p);
}

}  // namespace zv
