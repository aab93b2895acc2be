#pragma once
// CSV and JSON exports of one table of a crawl into one file. Each writes exactly the rows it
// is given, in their order, and returns the file system's error, if any.

#include <string>
#include <vector>

#include "base/error.h"
#include "state/types.h"

namespace zv {

Error exportCSV(const std::string& path, const std::vector<PageResult>& rows);
Error exportLinksCSV(const std::string& path, const std::vector<LinkRecord>& rows);
Error exportRedirectIssuesCSV(const std::string& path, const std::vector<RedirectIssue>& rows);
Error exportCanonicalIssuesCSV(const std::string& path, const std::vector<CanonicalIssue>& rows);
Error exportHreflangIssuesCSV(const std::string& path, const std::vector<HreflangIssue>& rows);
Error exportSitemapIssuesCSV(const std::string& path, const std::vector<SitemapIssue>& rows);
Error exportIssuesLibraryCSV(const std::string& path, const std::vector<IssueRecord>& rows);
Error exportCompareCSV(const std::string& path, const std::vector<CompareRow>& rows);
// Whether PageSpeed ran for the site (a status, a score or an error): the PageSpeed tab then
// shows the site's one row.
bool hasPageSpeedRow(const SiteInfo& si);
// The PageSpeed tab's rows: Address, Mobile Performance, Desktop Performance, SEO, Error; only
// the header row when PageSpeed has not run.
Error exportPageSpeedCSV(const std::string& path, const SiteInfo& si);
// The page list as one JSON array, indented by two spaces, with one line feed at the end.
Error exportJSON(const std::string& path, const std::vector<PageResult>& rows);

// The "Охват" text of an issue-library row.
std::string issueCoverageText(const IssueRecord& r);

}  // namespace zv
