#pragma once
// The security findings of one page, derived from its scheme, status and security headers. Every
// place that calls a page insecure (issue library, exports, workbook, reports, table filters)
// takes them from here.

#include <string>
#include <string_view>
#include <vector>

#include "state/types.h"

namespace zv {

struct pageSecurityFinding {
  std::string Code;
  std::string Label;
};

// The scheme of the URL decides ("https://" or "http://", any letter case); a URL with neither
// falls back to the row's IsHTTPS.
bool pageUsesHTTPS(const PageResult& page);

// A Content-Security-Policy with a directive named exactly "frame-ancestors".
bool cspProvidesFrameProtection(std::string_view policy);

// In order: "http_url"; for HTTPS pages answered 200 the five missing-header codes;
// "mixed_content" and "insecure_forms" with their counts.
std::vector<pageSecurityFinding> pageSecurityFindings(const PageResult& page);

// The labels of pageSecurityFindings, in the same order.
std::vector<std::string> reportSecurityFindings(const PageResult& page);

}  // namespace zv
