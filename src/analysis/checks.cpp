#include "analysis/checks.h"

#include <algorithm>

#include "state/url_rules.h"
#include "state/utf8.h"

namespace zv {

namespace {
constexpr size_t kMaxChain = 40;
}

Chain chainFrom(std::string_view start, const std::function<std::string(const std::string&)>& next) {
  Chain c;
  std::string current = utf8::trim(start);
  while (!current.empty() && c.urls.size() < kMaxChain) {
    // The chain itself is the seen set: it never holds more than 40 URLs.
    if (std::find(c.urls.begin(), c.urls.end(), current) != c.urls.end()) {
      c.urls.push_back(current);
      c.loop = true;
      return c;
    }
    c.urls.push_back(current);
    current = utf8::trim(next(c.urls.back()));
  }
  return c;
}

std::vector<HreflangEntry> parseHreflangEntries(std::string_view text) {
  std::vector<HreflangEntry> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    std::string_view piece = utf8::trimSpace(text.substr(start, bar - start));
    if (!piece.empty()) {
      auto f = utf8::fields(piece);
      if (f.size() >= 2) out.push_back(HreflangEntry{std::string(f.front()), std::string(f.back())});
    }
    start = bar + 1;
  }
  return out;
}

CrawlLookup::CrawlLookup(std::vector<PageResult>& internal, const std::vector<PageResult>& external)
    : pages_(internal) {
  byExact_.reserve(internal.size());
  byForm_.reserve(internal.size());
  statusExact_.reserve(internal.size() + external.size());
  statusForm_.reserve(internal.size() + external.size());
  forms_.reserve(internal.size() * 2 + external.size());
  for (size_t i = 0; i < internal.size(); i++) {
    const PageResult& p = internal[i];
    const std::string& f = form(p.URL);
    byExact_[p.URL] = i;
    byForm_[f] = i;
    statusExact_[p.URL] = p.Status;
    statusForm_[f] = p.Status;
  }
  for (const PageResult& p : external) {
    const std::string& f = form(p.URL);
    statusExact_[p.URL] = p.Status;
    statusForm_[f] = p.Status;
  }
}

const std::string& CrawlLookup::form(std::string_view url) {
  auto it = forms_.find(url);
  if (it != forms_.end()) return it->second;
  std::string key(url);
  std::string value = normalizeURLForCompare(key);
  return forms_.emplace(std::move(key), std::move(value)).first->second;
}

int64_t CrawlLookup::pageIndex(std::string_view url) {
  auto it = byExact_.find(url);
  if (it != byExact_.end()) return static_cast<int64_t>(it->second);
  auto jt = byForm_.find(form(url));
  if (jt != byForm_.end()) return static_cast<int64_t>(jt->second);
  return -1;
}

PageResult* CrawlLookup::page(std::string_view url) {
  int64_t i = pageIndex(url);
  return i < 0 ? nullptr : &pages_[static_cast<size_t>(i)];
}

int64_t CrawlLookup::status(std::string_view url) {
  auto it = statusExact_.find(url);
  if (it != statusExact_.end()) return it->second;
  auto jt = statusForm_.find(form(url));
  if (jt != statusForm_.end()) return jt->second;
  return 0;
}

bool isRedirectedPage(const PageResult& p) {
  return !p.RedirectTo.empty() || (p.Status >= 300 && p.Status <= 399);
}

bool looksLikeHTML(const PageResult& p) {
  return utf8::toLower(p.ContentType).find("html") != std::string::npos || !p.Title.empty() ||
         !p.H1.empty() || !p.Desc.empty();
}

}  // namespace zv
