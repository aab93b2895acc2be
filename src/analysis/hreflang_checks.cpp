// Hreflang clusters of crawled pages: language codes, target statuses, return tags,
// self-reference and x-default.

#include <re2/re2.h>

#include "analysis/checks.h"

namespace zv {

// The pattern is compiled once for all pages. It accepts "en", "en-US" and "zh-Hant", but not
// "en_US" or a code with a third part.
HreflangChecker::HreflangChecker(CrawlLookup& lookup)
    : lookup_(lookup),
      cache_(lookup.pages().size()),
      language_(std::make_unique<re2::RE2>("^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{2,8})?$")) {}

// Defined here, where re2::RE2 is a complete type, because deleting the owned pattern needs one.
HreflangChecker::~HreflangChecker() = default;

// Parses a page's entries on first request and keeps them, as a page is asked for both by its own
// run and as a target of others. forms[i] belongs to entries[i]. The cache is not resized here, so
// run can hold one reference while it requests another page.
const HreflangChecker::Parsed& HreflangChecker::parsed(size_t page) {
  Parsed& p = cache_[page];
  if (!p.done) {
    p.done = true;
    p.entries = parseHreflangEntries(lookup_.pages()[page].Hreflang);
    p.forms.reserve(p.entries.size());
    for (const HreflangEntry& e : p.entries) p.forms.push_back(lookup_.form(e.URL));
  }
  return p;
}

void HreflangChecker::run(size_t index, std::vector<HreflangIssue>& out) {
  const Parsed& own = parsed(index);
  // A page without entries gets no rows, not even for a missing self-reference or x-default.
  if (own.entries.empty()) return;
  const PageResult& page = lookup_.pages()[index];
  const std::string_view pageForm = lookup_.form(page.URL);

  std::vector<std::string> codes;
  auto add = [&](const char* code, const char* detail, const std::string& url, const std::string& lang,
                 int64_t targetStatus) {
    HreflangIssue r;
    r.URL = page.URL;
    r.HreflangURL = url;
    r.Lang = lang;
    r.Issue = code;
    r.Detail = detail;
    r.Status = page.Status;
    r.TargetStatus = targetStatus;
    r.Depth = page.Depth;
    out.push_back(std::move(r));
    codes.push_back(code);
  };

  bool hasXDefault = false;
  bool hasSelf = false;
  for (size_t i = 0; i < own.entries.size(); i++) {
    const HreflangEntry& e = own.entries[i];
    const bool xDefault = e.Lang == "x-default";
    if (xDefault) hasXDefault = true;
    if (own.forms[i] == pageForm) hasSelf = true;
    const int64_t st = lookup_.status(e.URL);
    // "x-default" is exempt because its one-letter first part would fail the pattern.
    if (!xDefault && !re2::RE2::FullMatch(e.Lang, *language_)) {
      add("invalid_language", "Invalid hreflang language or region code", e.URL, e.Lang, st);
    }
    const int64_t target = lookup_.pageIndex(e.URL);
    if (st >= 400) {
      add("hreflang_to_non_200", "Hreflang target returns an error status", e.URL, e.Lang, st);
    } else if (st == 0 && target >= 0) {
      add("hreflang_to_no_response", "Hreflang target did not return a valid HTTP response", e.URL, e.Lang, 0);
    }
    // The redirect and return-tag checks need the target's page record.
    if (target < 0) continue;
    const PageResult& targetPage = lookup_.pages()[static_cast<size_t>(target)];
    if (isRedirectedPage(targetPage)) {
      add("hreflang_to_redirected_url", "Hreflang target redirects", e.URL, e.Lang, targetPage.Status);
    }
    const Parsed& theirs = parsed(static_cast<size_t>(target));
    bool linksBack = false;
    for (const std::string_view f : theirs.forms) {
      if (f == pageForm) {
        linksBack = true;
        break;
      }
    }
    if (!linksBack) add("missing_return_tag", "Target page does not link back with hreflang", e.URL, e.Lang, st);
  }
  if (!hasSelf) {
    add("missing_self_reference", "Hreflang cluster does not include the current URL", page.URL, "", page.Status);
  }
  if (!hasXDefault) {
    add("missing_x_default", "Advisory: an x-default URL is recommended for fallback targeting", "", "x-default", 0);
  }

  // Codes go in one per row added above, in the same order, so two targets without a return tag
  // leave missing_return_tag twice.
  PageResult& self = lookup_.pages()[index];
  for (std::string& c : codes) self.HreflangIssues.push_back(std::move(c));
}

}  // namespace zv
