#pragma once
// The full report: every finding of an audit as report text, in a fixed order of sections and
// without row limits. Its title line makes the Word writer lay it out as a full audit.

#include <string>
#include <vector>

#include "report/report_view.h"
#include "report/template_context.h"
#include "state/types.h"

namespace zv {

std::string buildFullReportText(const AuditReportView& report);

// The trimmed analysis date, else today's local date as dd.mm.yyyy.
std::string fullAuditDate(const SiteInfo& info);

void appendFullRobotsSection(std::string& out, const AuditReportView& report);
void appendFullSitemapSection(std::string& out, const AuditReportView& report);
void appendFullPageSpeedSection(std::string& out, const AuditReportView& report);
void appendFullUniquenessSection(std::string& out, const AuditReportView& report);
void appendFullDuplicateSection(std::string& out, std::string_view heading, const ValueURLs& values);
void appendFullMissingDescriptionSection(std::string& out, const URLList& urls);
void appendFullImageAltSection(std::string& out, const ReportRows& rows);
void appendFullExternalURLsSection(std::string& out, const ReportRows& external);
void appendFullRedirectIssuesSection(std::string& out, const std::vector<RedirectIssue>& rows);
void appendFullCanonicalIssuesSection(std::string& out, const std::vector<CanonicalIssue>& rows);
void appendFullHreflangIssuesSection(std::string& out, const std::vector<HreflangIssue>& rows);
void appendFullIssuesLibrarySection(std::string& out, const std::vector<IssueRecord>& issues);
void appendFullPriorityWorkSection(std::string& out, const AuditReportView& report);

}  // namespace zv
