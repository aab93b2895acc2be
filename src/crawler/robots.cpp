#include "crawler/robots.h"

#include <algorithm>
#include <optional>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zv {

namespace {

// One non-empty robots.txt line after cutting its comment and trimming it.
struct RobotsLine {
  int number = 0;         // 1-based, counting blank and comment lines too
  std::string_view text;  // the trimmed line
  bool hasColon = false;
  std::string_view rawKey;  // text before the first ":" as written
  std::string key;          // rawKey trimmed and lower-cased
  std::string_view value;   // trimmed text after the first ":"
};

// Calls fn for every line that is not empty once its comment is cut and it is trimmed.
// A byte-order mark is not removed, so a first line that starts with one has a key that
// matches no directive.
template <class Fn>
void forEachRobotsLine(std::string_view text, Fn&& fn) {
  int number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++number;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = utf8::trimSpace(line);
    if (line.empty()) continue;
    RobotsLine l;
    l.number = number;
    l.text = line;
    if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      l.hasColon = true;
      l.rawKey = line.substr(0, colon);
      l.key = utf8::toLower(utf8::trimSpace(l.rawKey));
      l.value = utf8::trimSpace(line.substr(colon + 1));
    }
    fn(l);
  }
}

}  // namespace

RobotsFetch checkRobots(const std::string& baseURL, const HTTPClient& client) {
  HTTPRequest req;
  req.url = baseURL + "/robots.txt";
  req.setHeader("User-Agent", "Mozilla/5.0");
  req.bodyLimit = kRobotsReadLimit;
  Result<HTTPResponse> resp = client.send(req);
  RobotsFetch out;
  if (resp.err || resp.value.status != 200) return out;
  // A failed body read keeps what arrived.
  out.text = utf8::trim(resp.value.body);
  out.found = !out.text.empty();
  return out;
}

std::vector<std::string> validateRobots(std::string_view text) {
  std::vector<std::string> issues;
  bool hasUserAgent = false;
  forEachRobotsLine(text, [&](const RobotsLine& l) {
    if (!l.hasColon) {
      issues.push_back(strf("строка %d: нет двоеточия в директиве", l.number));
      return;
    }
    if (l.key == "user-agent") {
      hasUserAgent = true;
      if (l.value.empty()) issues.push_back(strf("строка %d: пустой User-agent", l.number));
    } else if (l.key == "allow" || l.key == "disallow") {
      if (l.value.empty()) return;
      if (l.value.front() != '/') {
        issues.push_back(strf("строка %d: %s должен начинаться с /", l.number, l.key.c_str()));
      }
      if (l.value.find('\\') != std::string_view::npos) {
        issues.push_back(strf("строка %d: найден обратный слеш в правиле", l.number));
      }
    } else if (l.key == "host" || l.key == "sitemap" || l.key == "clean-param" ||
               l.key == "crawl-delay") {
      // accepted as they are
    } else {
      issues.push_back(
          strf("строка %d: неизвестная директива %s", l.number, quote(l.rawKey).c_str()));
    }
  });
  if (!hasUserAgent) issues.push_back("не найден блок User-agent");
  return issues;
}

std::vector<std::string> robotsDisallowPrefixes(std::string_view text) {
  std::vector<std::string> prefixes;
  bool inStarGroup = false;
  forEachRobotsLine(text, [&](const RobotsLine& l) {
    if (!l.hasColon) return;
    if (l.key == "user-agent") {
      // Every User-agent line replaces the flag, so "*" followed directly by another agent
      // belongs to a group that is not read.
      inStarGroup = l.value == "*";
    } else if (l.key == "disallow" && inStarGroup && !l.value.empty() && l.value.front() == '/') {
      std::string_view v = l.value;
      if (v.back() == '*') v.remove_suffix(1);
      prefixes.emplace_back(v);
    }
  });
  std::stable_sort(prefixes.begin(), prefixes.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return prefixes;
}

bool robotsBlocksAll(std::string_view text) {
  for (const std::string& p : robotsDisallowPrefixes(text)) {
    if (utf8::trimSpace(p) == "/") return true;
  }
  return false;
}

bool robotsAllowed(const std::string& url, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return true;
  std::optional<url::URL> u = url::parse(url);
  if (!u) return true;
  std::string path = u->escapedPath();
  if (path.empty()) path.push_back('/');
  for (const std::string& p : prefixes) {
    if (p == "/") return false;
    if (!p.empty() && path.compare(0, p.size(), p) == 0) return false;
  }
  return true;
}

}  // namespace zv
