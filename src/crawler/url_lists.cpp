#include "crawler/url_lists.h"

#include <re2/re2.h>

#include <set>

#include "base/utf8.h"

namespace zv {

namespace {

bool isListSeparator(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ',' || c == ';'; }

bool isQuote(char c) { return c == '"' || c == '\''; }

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string leadingURLScheme(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  if (t.empty() || !isASCIILetter(t.front())) return {};
  size_t i = 1;
  while (i < t.size() && (isASCIILetter(t[i]) || isASCIIDigit(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.')) ++i;
  if (i >= t.size() || t[i] != ':') return {};
  // "host:8080", "host:8080/path": a port follows the colon, so what came before is a host.
  size_t j = i + 1;
  while (j < t.size() && isASCIIDigit(t[j])) ++j;
  if (j > i + 1 && (j == t.size() || t[j] == '/' || t[j] == '?' || t[j] == '#')) return {};
  return utf8::toLower(t.substr(0, i));
}

bool namesWebScheme(std::string_view text) {
  const std::string scheme = leadingURLScheme(text);
  return scheme.empty() || scheme == "http" || scheme == "https";
}

std::string withDefaultScheme(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  if (leadingURLScheme(t).empty()) return "https://" + std::string(t);
  return std::string(t);
}

std::vector<std::string> parseURLList(std::string_view text, std::string_view base, size_t* dropped) {
  std::string_view b = utf8::trimSpace(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);

  std::vector<std::string> out;
  std::set<std::string> kept;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isListSeparator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !isListSeparator(text[j])) ++j;
    if (j == i) break;
    std::string_view entry = utf8::trimSpace(text.substr(i, j - i));
    i = j;
    while (!entry.empty() && isQuote(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && isQuote(entry.back())) entry.remove_suffix(1);
    if (entry.empty() || entry.front() == '#') continue;

    std::string url;
    if (entry.substr(0, 2) == "//") {
      url = "https:" + std::string(entry);
    } else if (entry.front() == '/' && !b.empty()) {
      url = std::string(b) + std::string(entry);
    } else if (!namesWebScheme(entry)) {
      if (dropped) ++*dropped;
      continue;
    } else {
      url = withDefaultScheme(entry);
    }
    while (!url.empty() && url.back() == '#') url.pop_back();
    if (kept.insert(url).second) out.push_back(std::move(url));
  }
  return out;
}

std::map<std::string, std::string> parseCustomHeaders(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = utf8::trimSpace(text.substr(i, j - i));
    i = j + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = utf8::trim(line.substr(0, colon));
    std::string value = utf8::trim(line.substr(colon + 1));
    if (!name.empty() && !value.empty()) out[name] = value;
  }
  return out;
}

bool crawlPatternMatch(std::string_view pattern, std::string_view text) {
  std::string_view p = utf8::trimSpace(pattern);
  if (p.empty()) return true;
  std::string_view t = utf8::trimSpace(text);
  if (t.empty()) return false;
  RE2 re(p, RE2::Quiet);
  if (re.ok()) return RE2::PartialMatch(t, re);
  return utf8::toLower(t).find(utf8::toLower(p)) != std::string::npos;
}

}  // namespace zv
