#pragma once
// The two sections that template reports and the full report share, the HTTP status sections
// and the security section, and the page line that describes one page in report text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "report/report_view.h"
#include "state/types.h"

namespace zv {

// A row limit below 1, or not below the number of selected rows, shows every row.
void appendReportHTTPStatusSections(std::string& out, const ReportRows& rows, int64_t limit);
// One status group: heading, total, page lines, "...и ещё %d"; nothing without rows.
void appendReportStatusSection(std::string& out, std::string_view heading, const ReportRows& rows,
                               const std::function<bool(const PageResult&)>& selected, int64_t limit);
void appendReportSecuritySection(std::string& out, const ReportRows& rows, int64_t limit);

// "HTTP <status> | <url>[ | -> target][ | Title: t][ | Canonical: c][ | в sitemap][ | load Nms]".
std::string fullPageLine(const PageResult& row);
void appendFullPageLine(std::string& out, const PageResult& row);

// "...и ещё %d\n".
void appendMoreRows(std::string& out, int64_t rest);

}  // namespace zv
