/*
 * Writes the sections that list crawled pages by HTTP status and by security findings, together
 * with the one-line form of a page they share. Each section first collects the matching rows, then
 * writes a heading, the full total, the rows up to the limit and a line for the rest. Nothing is
 * written when no row matches. The collected entries point into the caller's rows, which must not
 * change during the call.
 */
#include "report/report_sections.h"

#include <vector>

#include "base/strfmt.h"
#include "report/crawled_text.h"
#include "report/report_vocabulary.h"
#include "state/security.h"

namespace zv {

namespace rt = reportText;

namespace {

// A limit below 1 means all rows, and testing that first keeps a negative limit away from the
// unsigned cast. With limit 50, 120 rows show 50 and leave 70 for the closing line; 30 rows show
// all 30.
size_t shownRows(int64_t limit, size_t selected) {
  if (limit < 1 || static_cast<uint64_t>(limit) >= selected) return selected;
  return static_cast<size_t>(limit);
}

struct StatusGroup {
  std::string_view heading;
  bool (*selected)(int64_t status);
};

// The groups do not overlap, and their order is the order in the report: 307 falls under the other
// 3xx, 200 under none. The lambdas capture nothing, so they convert to plain function pointers.
constexpr StatusGroup kStatusGroups[] = {
    {rt::kStatusNoAnswer, [](int64_t s) { return s == 0; }},
    {rt::kStatus301, [](int64_t s) { return s == 301; }},
    {rt::kStatus302, [](int64_t s) { return s == 302; }},
    {rt::kStatusOther3xx, [](int64_t s) { return s >= 300 && s <= 399 && s != 301 && s != 302; }},
    {rt::kStatus404, [](int64_t s) { return s == 404; }},
    {rt::kStatusOther4xx, [](int64_t s) { return s >= 400 && s <= 499 && s != 404; }},
    {rt::kStatus5xx, [](int64_t s) { return s >= 500 && s <= 599; }},
};

}  // namespace

void appendMoreRows(std::string& out, int64_t rest) {
  out += rt::kMoreRows;
  out += std::to_string(rest);
  out += '\n';
}

// No line feed is written, so callers can add to the line. Empty fields are left out: status 301
// for /a with target /b ends in "301 | /a | -> /b".
void appendFullPageLine(std::string& out, const PageResult& row) {
  out += rt::kAddressHTTPStatus;
  out += std::to_string(row.Status);
  out += " | ";
  appendOneLine(out, row.URL);
  if (!row.RedirectTo.empty()) {
    out += " | -> ";
    appendOneLine(out, row.RedirectTo);
  }
  if (!row.Title.empty()) {
    out += " | Title: ";
    appendOneLine(out, row.Title);
  }
  if (!row.Canonical.empty()) {
    out += " | Canonical: ";
    appendOneLine(out, row.Canonical);
  }
  if (row.InSitemap) out += " | в sitemap";
  if (row.LoadTime > 0) out += strf(" | load %lldms", static_cast<long long>(row.LoadTime));
}

std::string fullPageLine(const PageResult& row) {
  std::string out;
  appendFullPageLine(out, row);
  return out;
}

void appendReportStatusSection(std::string& out, std::string_view heading, const ReportRows& rows,
                               const std::function<bool(const PageResult&)>& selected, int64_t limit) {
  std::vector<const PageResult*> picked;
  for (const PageResult& p : rows) {
    if (selected(p)) picked.push_back(&p);
  }
  if (picked.empty()) return;
  out += heading;
  out += '\n';
  // The total is that of all selected rows, not of those shown under the limit.
  out += strf("Всего URL: %zu.\n\n", picked.size());
  const size_t shown = shownRows(limit, picked.size());
  for (size_t i = 0; i < shown; ++i) {
    appendFullPageLine(out, *picked[i]);
    out += '\n';
  }
  if (shown < picked.size()) appendMoreRows(out, static_cast<int64_t>(picked.size() - shown));
  out += '\n';
}

void appendReportHTTPStatusSections(std::string& out, const ReportRows& rows, int64_t limit) {
  bool any = false;
  for (const PageResult& p : rows) {
    // This condition must cover the same statuses as kStatusGroups together; otherwise the main
    // heading could stand without any group, or a group could be lost.
    if (p.Status == 0 || (p.Status >= 300 && p.Status <= 599)) {
      any = true;
      break;
    }
  }
  if (!any) return;
  out += rt::kHeadingHTTPStatus;
  out += '\n';
  for (const StatusGroup& g : kStatusGroups) {
    // g is captured by reference, which is enough because the predicate is used only during this
    // call.
    appendReportStatusSection(out, g.heading, rows, [&g](const PageResult& p) { return g.selected(p.Status); },
                              limit);
  }
}

void appendReportSecuritySection(std::string& out, const ReportRows& rows, int64_t limit) {
  struct reportSecurityRow {
    const PageResult* row;
    std::vector<std::string> findings;
  };
  // Findings are computed once per page and kept, because the number of affected pages has to be
  // written before the first row.
  std::vector<reportSecurityRow> kept;
  for (const PageResult& p : rows) {
    std::vector<std::string> findings = reportSecurityFindings(p);
    if (!findings.empty()) kept.push_back({&p, std::move(findings)});
  }
  if (kept.empty()) return;
  out += rt::kHeadingSecurity;
  out += '\n';
  out += strf("Страниц с проблемами безопасности: %zu.\n\n", kept.size());
  const size_t shown = shownRows(limit, kept.size());
  for (size_t i = 0; i < shown; ++i) {
    appendFullPageLine(out, *kept[i].row);
    out += " | ";
    // Findings share the page's line, separated by "; ", so one page stays one row however many it
    // has.
    for (size_t j = 0; j < kept[i].findings.size(); ++j) {
      if (j) out += "; ";
      out += kept[i].findings[j];
    }
    out += '\n';
  }
  if (shown < kept.size()) appendMoreRows(out, static_cast<int64_t>(kept.size() - shown));
  out += '\n';
}

}  // namespace zv
