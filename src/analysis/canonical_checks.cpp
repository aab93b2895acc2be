// Canonical declarations of a crawled page: missing, multiple, pointing elsewhere, pointing at
// errors, redirects or other hosts, and canonical chains and loops.

#include <algorithm>

#include "analysis/checks.h"
#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

namespace {

constexpr const char* kExternal = "Canonical URL points to another host";
constexpr const char* kNon200 = "Canonical URL returns an error status";
constexpr const char* kNoResponse = "Canonical URL did not return a valid HTTP response";
constexpr const char* kRedirected = "Canonical URL redirects";
constexpr const char* kChain = "Canonical graph has more than one hop";
constexpr const char* kLoop = "Canonical graph loops back to an already seen URL";

}  // namespace

void runCanonicalChecks(CrawlLookup& lookup, size_t index, std::vector<CanonicalIssue>& out) {
  PageResult& page = lookup.pages()[index];

  // Comparison form -> candidate as written; a later candidate of one form replaces the
  // earlier. A page has at most a few candidates, so a small list serves as the map.
  std::vector<std::pair<std::string_view, const std::string*>> byForm;
  auto addCandidate = [&](const std::string& c) {
    const std::string_view f = lookup.form(c);
    if (f.empty()) return;
    for (auto& [key, value] : byForm) {
      if (key == f) {
        value = &c;
        return;
      }
    }
    byForm.emplace_back(f, &c);
  };
  if (!page.CanonicalLinks.empty()) {
    for (const std::string& c : page.CanonicalLinks) addCandidate(c);
  } else if (!page.Canonical.empty()) {
    addCandidate(page.Canonical);
  }

  const bool examined = !page.Canonical.empty() || !byForm.empty() ||
                        (page.Status >= 200 && page.Status <= 299 && looksLikeHTML(page));
  if (!examined) return;
  const std::string_view pageForm = lookup.form(page.URL);
  bool selfReference = false;
  for (const auto& [key, value] : byForm) selfReference = selfReference || key == pageForm;

  // The page list never changes size during the pass, so these stay valid.
  const std::string& pageURL = page.URL;
  const int64_t pageStatus = page.Status;
  const int64_t pageDepth = page.Depth;
  const std::string& canonical = page.Canonical;
  std::vector<std::string> codes;
  auto add = [&](const char* code, const char* detail, const std::string& canonicalURL,
                 int64_t canonicalStatus, bool external, std::vector<std::string> chain = {}) {
    CanonicalIssue r;
    r.URL = pageURL;
    r.CanonicalURL = canonicalURL;
    r.Issue = code;
    r.Detail = detail;
    r.Chain = std::move(chain);
    r.Status = pageStatus;
    r.CanonicalStatus = canonicalStatus;
    r.Depth = pageDepth;
    r.External = external;
    out.push_back(std::move(r));
    codes.push_back(code);
  };

  if (byForm.size() > 1) {
    add("multiple_canonicals", "More than one canonical link element was found", canonical,
        lookup.status(canonical), false);
  }
  if (!byForm.empty() && !selfReference) {
    add("points_elsewhere", "Page declares another URL as canonical", canonical, lookup.status(canonical), false);
  }
  if (byForm.empty()) add("missing_canonical", "Page has no canonical link element", "", 0, false);

  // Secondary candidates, taken in ascending order of their text so that the rows come out
  // the same on every run.
  std::vector<const std::string*> secondary;
  for (const auto& [f, value] : byForm) {
    if (*value != canonical) secondary.push_back(value);
  }
  std::sort(secondary.begin(), secondary.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* v : secondary) {
    const std::string& value = *v;
    const int64_t st = lookup.status(value);
    const bool same = sameHostOnly(value, pageURL);
    if (!same) add("canonical_to_external", kExternal, value, st, true);
    if (st >= 400) {
      add("canonical_to_non_200", kNon200, value, st, !same);
    } else if (st == 0 && same) {
      add("canonical_to_no_response", kNoResponse, value, 0, false);
    }
    const PageResult* target = lookup.page(value);
    if (target && isRedirectedPage(*target)) add("canonical_to_redirected_url", kRedirected, value, target->Status, !same);
  }

  if (!canonical.empty()) {
    const int64_t st = lookup.status(canonical);
    const bool same = sameHostOnly(canonical, pageURL);
    if (st >= 400) {
      add("canonical_to_non_200", kNon200, canonical, st, !same);
    } else if (st == 0 && same) {
      add("canonical_to_no_response", kNoResponse, canonical, 0, !same);
    }
    const PageResult* target = lookup.page(canonical);
    if (target && isRedirectedPage(*target)) {
      add("canonical_to_redirected_url", kRedirected, canonical, target->Status, !same);
    }
    if (!same) add("canonical_to_external", kExternal, canonical, st, true);

    Chain chain = chainFrom(pageURL, [&](const std::string& url) -> std::string {
      const PageResult* p = lookup.page(url);
      if (!p) return std::string();
      std::string next = utf8::trim(p->Canonical);
      if (next.empty() || lookup.form(next) == lookup.form(url)) return std::string();
      return next;
    });
    if (chain.urls.size() > 2) add("canonical_chain", kChain, canonical, st, !same, chain.urls);
    if (chain.loop) add("canonical_loop", kLoop, canonical, st, !same, chain.urls);
    PageResult& self = lookup.pages()[index];
    self.CanonicalChain = std::move(chain.urls);
    self.CanonicalLoop = chain.loop;
  }

  PageResult& self = lookup.pages()[index];
  for (std::string& c : codes) self.CanonicalIssues.push_back(std::move(c));
}

}  // namespace zv
