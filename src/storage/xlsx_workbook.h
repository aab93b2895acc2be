#pragma once
// The audit workbook: one spreadsheet package with a sheet per view of a crawl (summary, page
// lists by status, security headers, duplicates, titles, descriptions, headings, images, links,
// issues, the diagnostic tables and PageSpeed), built in memory from one crawl's data.

#include <string>
#include <vector>

#include "base/error.h"
#include "state/types.h"
#include "storage/xlsx_package.h"

namespace zv {

// The crawl data the workbook is built from.
struct workbookSource {
  SiteInfo Site;
  std::vector<PageResult> Internal;
  std::vector<PageResult> External;
  std::vector<LinkRecord> Links;
  std::vector<IssueRecord> Issues;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
};

// The 18 fixed sheets, then "External" when there are outside pages and "Redirect Chains" when
// there are redirect issues.
std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookSource& src);

// The 19 page-column texts.
std::vector<std::string> pageRow(const PageResult& p);
// Metric and value rows.
std::vector<std::vector<std::string>> summaryRows(const workbookSource& src);
std::vector<std::vector<std::string>> pageSpeedRows(const SiteInfo& site);

std::vector<std::vector<std::string>> linkRows(const std::vector<LinkRecord>& rows);
std::vector<std::vector<std::string>> issueRows(const std::vector<IssueRecord>& rows);
std::vector<std::vector<std::string>> redirectRows(const std::vector<RedirectIssue>& rows);
std::vector<std::vector<std::string>> canonicalRows(const std::vector<CanonicalIssue>& rows);
std::vector<std::vector<std::string>> hreflangRows(const std::vector<HreflangIssue>& rows);
std::vector<std::vector<std::string>> sitemapIssueRows(const std::vector<SitemapIssue>& rows);

// Builds the sheets and writes the workbook at path.
Error exportAuditXLSX(const std::string& path, const workbookSource& src);

}  // namespace zv
