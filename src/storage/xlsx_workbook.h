#pragma once
// The audit workbook: one spreadsheet package with a sheet per view of a crawl (summary, page
// lists by status, security headers, duplicates, titles, descriptions, headings, images, links,
// issues, the diagnostic tables and PageSpeed), built from one crawl's data. The sheets of every
// page and every link make their rows only while they are written, so that a crawl of millions
// of links is read where it lies and never copied into cells.

#include <string>
#include <vector>

#include "base/error.h"
#include "state/link_list.h"
#include "state/page_rows.h"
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

// The same data where a crawl's view holds it: its page rows (with their inlink counts) and its
// link list. Everything named must outlive the sheets built from it.
struct workbookView {
  const SiteInfo& Site;
  const PageRows& Internal;
  const PageRows& External;
  const LinkList::View& Links;
  const std::vector<IssueRecord>& Issues;
  const std::vector<RedirectIssue>& RedirectIssues;
  const std::vector<CanonicalIssue>& CanonicalIssues;
  const std::vector<HreflangIssue>& HreflangIssues;
  const std::vector<SitemapIssue>& SitemapIssues;
};

// The 18 fixed sheets, then "External" when there are outside pages and "Redirect Chains" when
// there are redirect issues. The sheets of pages and links read src while they are written: it
// must outlive them.
std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookSource& src);
std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookView& src);

// The 19 page-column texts (the inlink count given apart: the view's copy of a row keeps it).
std::vector<std::string> pageRow(const PageResult& p);
std::vector<std::string> pageRow(const PageResult& p, int64_t inlinks);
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
Error exportAuditXLSX(const std::string& path, const workbookView& src);

}  // namespace zv
