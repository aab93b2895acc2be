/*
 * Classifies a crawl by its number of HTML answers: none leaves the profile empty, two or more
 * make it multi-page, and a single one is examined for signs of a script shell before it counts as
 * a landing page. The logic is written once as templates over the row container, with rowAt giving
 * access to a row, and the public overloads only pick the container type.
 */
#include "crawler/site_profile.h"

#include <unordered_set>

#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

namespace {

constexpr int64_t kTextHeavyWordCount = 180;

// An answer without a Content-Type is given the benefit of the doubt and counts as HTML.
bool isHTMLAnswer(const PageResult& row) {
  if (row.Status != 200) return false;
  std::string type = utf8::toLower(row.ContentType);
  return type.empty() || type.find("text/html") != std::string::npos;
}

// Bases ending in "/shop" and "/shop//" both look for "/shop/" as well as for their exact text.
// The returned pointer refers to a row of the container and must not outlive it.
template <class Rows>
const PageResult* findHomeRowIn(const Rows& rows, const std::string& baseURL) {
  if (baseURL.empty()) return rows.empty() ? nullptr : &rowAt(rows, 0);
  std::string withSlash = baseURL;
  while (!withSlash.empty() && withSlash.back() == '/') withSlash.pop_back();
  withSlash.push_back('/');
  for (size_t i = 0; i < rows.size(); ++i) {
    const PageResult& row = rowAt(rows, i);
    if (row.URL == baseURL || row.URL == withSlash) return &row;
  }
  return nullptr;
}

}  // namespace

const PageResult* findHomeRow(const std::vector<PageResult>& rows, const std::string& baseURL) {
  return findHomeRowIn(rows, baseURL);
}
const PageResult* findHomeRow(const PageRows& rows, const std::string& baseURL) {
  return findHomeRowIn(rows, baseURL);
}

bool looksLikeAppShell(const PageResult& row, const SiteInfo& site, int64_t jsOnlyLinkCount) {
  // Passed to view as backing storage, so it must live at least as long as the view. The searches
  // below see only the stored excerpt, which scrapePage clips with a limit of 8000.
  std::string source;
  const std::string html = utf8::toLower(row.SourceHTML.view(source));
  const bool mountPoint = html.find("id=\"root\"") != std::string::npos ||
                          html.find("id='root'") != std::string::npos ||
                          html.find("id=\"app\"") != std::string::npos ||
                          html.find("id='app'") != std::string::npos;
  if (!mountPoint) return false;
  // 180 words without script-only links rule a shell out; 200 words with one such link still go on
  // to the script test.
  if (row.WordCount >= kTextHeavyWordCount && jsOnlyLinkCount == 0) return false;
  // The counts belong to the site, not to this row; the excerpt is searched only when they add up
  // to less than one.
  return site.ExtScripts + site.IntScripts >= 1 || html.find("<script") != std::string::npos;
}

namespace {

template <class Rows>
void applySiteProfileIn(SiteInfo& site, const Rows& rows) {
  int64_t htmlCount = 0;
  int64_t jsOnly = 0;
  // Distinct internal routes, while jsOnly counts every occurrence: one internal link listed by
  // three pages adds 3 to jsOnly and 1 here.
  std::unordered_set<std::string> routes;
  for (size_t i = 0; i < rows.size(); ++i) {
    const PageResult& row = rowAt(rows, i);
    if (isHTMLAnswer(row)) htmlCount++;
    jsOnly += static_cast<int64_t>(row.JSOnlyLinks.size());
    for (const std::string& link : row.JSOnlyLinks) {
      if (isInternalAbs(link, site.BaseURL)) routes.insert(link);
    }
  }
  site.JSOnlyLinkCount = jsOnly;
  site.JSRouteCount = static_cast<int64_t>(routes.size());

  // Earlier results are cleared first, since the branches below set only the fields that differ
  // from these defaults.
  site.SiteProfile.clear();
  site.LandingLike = false;
  site.SPADetected = false;
  if (htmlCount == 0) {
    site.SiteProfileReason =
        "No HTML page returned a valid response, so the site type cannot be classified.";
    return;
  }
  if (htmlCount >= 2) {
    site.SiteProfile = "multi_page";
    site.SiteProfileReason =
        "Multiple HTML pages were discovered and can be audited as a multi-page website.";
    return;
  }
  const PageResult* profileRow = findHomeRowIn(rows, site.BaseURL);
  // Exactly one HTML answer was counted at this point, so the container has at least one row and
  // index 0 exists.
  if (!profileRow) profileRow = &rowAt(rows, 0);
  if (looksLikeAppShell(*profileRow, site, jsOnly)) {
    site.SiteProfile = "spa_single_page";
    site.LandingLike = true;
    site.SPADetected = true;
    site.SiteProfileReason =
        "Only one indexable HTML document was found, and the page looks like a JavaScript app "
        "shell. Static crawl can see it as a one-page landing unless routes are server-rendered, "
        "prerendered, or exposed in XML sitemap.";
    return;
  }
  site.SiteProfile = "landing_single_page";
  site.LandingLike = true;
  site.SiteProfileReason =
      "Only one HTML page was found during the crawl. Landing pages can rank for narrow intent, "
      "but broad SEO growth usually needs indexable supporting pages.";
}

}  // namespace

void applySiteProfile(SiteInfo& site, const std::vector<PageResult>& rows) { applySiteProfileIn(site, rows); }
void applySiteProfile(SiteInfo& site, const PageRows& rows) { applySiteProfileIn(site, rows); }

}  // namespace zv
