#pragma once
// The site profile of a finished crawl: a one-page script application, a one-page landing or a
// multi-page site, with the English explanation shown in the report.

#include <string>
#include <vector>

#include "state/page_rows.h"
#include "state/types.h"

namespace zv {

// The row of the start page: the first row whose URL is the base URL, or the base URL without
// its trailing slashes plus one "/"; with an empty base URL the first row. Null when none.
const PageResult* findHomeRow(const std::vector<PageResult>& rows, const std::string& baseURL);
const PageResult* findHomeRow(const PageRows& rows, const std::string& baseURL);

// Whether the page looks like a script application shell: a root or app mount element, not a
// page with plenty of text and no script-only links, and some script on it.
bool looksLikeAppShell(const PageResult& row, const SiteInfo& site, int64_t jsOnlyLinkCount);

// Fills JSOnlyLinkCount, JSRouteCount, SiteProfile, SiteProfileReason, LandingLike and
// SPADetected from the internal page rows.
void applySiteProfile(SiteInfo& site, const std::vector<PageResult>& rows);
void applySiteProfile(SiteInfo& site, const PageRows& rows);

}  // namespace zv
