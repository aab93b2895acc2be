// Redirect chains of crawled pages: hops, loops, bad targets and scheme changes.

#include "analysis/checks.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zv {

namespace {

// Scheme of a URL that parses, lower-cased; false when it does not parse.
bool parsedScheme(const std::string& url, std::string& scheme) {
  auto u = url::parse(url);
  if (!u) return false;
  scheme = u->Scheme;
  return true;
}

}  // namespace

// Follows the trimmed RedirectTo of crawled pages from one page, stores the chain and loop flag on
// that page, and appends a row for each finding. The checks are mostly independent, so one page
// can yield several rows.
void runRedirectChecks(CrawlLookup& lookup, size_t index, std::vector<RedirectIssue>& out) {
  Chain chain = chainFrom(lookup.pages()[index].URL, [&](const std::string& url) -> std::string {
    const PageResult* p = lookup.page(url);
    // A URL without a crawled page yields an empty target, as does a page that redirects nowhere.
    return p ? utf8::trim(p->RedirectTo) : std::string();
  });
  PageResult& page = lookup.pages()[index];
  page.RedirectChain = chain.urls;
  page.RedirectLoop = chain.loop;

  const std::string finalURL = chain.urls.empty() ? std::string() : chain.urls.back();
  const int64_t finalStatus = chain.urls.empty() ? 0 : lookup.status(finalURL);
  auto add = [&](const char* code, const char* detail, int64_t final) {
    RedirectIssue r;
    r.URL = page.URL;
    r.FinalURL = finalURL;
    r.Issue = code;
    r.Detail = detail;
    r.Chain = chain.urls;
    r.Status = page.Status;
    r.FinalStatus = final;
    r.Depth = page.Depth;
    out.push_back(std::move(r));
  };

  const size_t n = chain.urls.size();
  // The list includes the starting URL: A to B to C has three entries and two hops, while a single
  // redirect has two and is not reported here.
  if (n > 2) add("redirect_chain", "Redirect chain has more than one hop", finalStatus);
  if (chain.loop) add("redirect_loop", "Redirect chain loops back to an already seen URL", finalStatus);
  if (finalStatus >= 400) {
    add("redirect_to_4xx_5xx", "Redirect target returns an error status", finalStatus);
  } else if (finalStatus == 0 && n >= 2) {
    add("redirect_to_no_response", "Redirect target did not return a valid HTTP response", 0);
  }
  if (n >= 2) {
    const PageResult* target = lookup.page(finalURL);
    // A target that was not crawled has no page row, so its indexability stays unjudged.
    if (target && target->Indexed == "no") {
      add("redirect_to_non_indexable", "Redirect target is non-indexable", finalStatus);
    }
    std::string first, last;
    // Only the two ends are compared: http to https and back to http adds neither row.
    if (parsedScheme(chain.urls.front(), first) && parsedScheme(finalURL, last)) {
      if (first == "http" && last == "https") add("http_to_https", "HTTP URL redirects to HTTPS", finalStatus);
      if (first == "https" && last == "http") add("https_to_http", "HTTPS URL redirects to HTTP", finalStatus);
    }
  }
}

}  // namespace zv
