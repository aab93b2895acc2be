#pragma once
// The render context of one report rendering: computed once from the audit report, it holds
// the variables written into template texts as "{{name}}", named counts and lists, the pages
// grouped by status, title and description, and the flags that say what needs fixing. It reads
// the report in place (texts are views into the report's rows and records), so it must not
// outlive the report; it is neither copied nor moved.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/report_view.h"
#include "state/types.h"

namespace zv {

using URLList = std::vector<std::string_view>;

// Values with the URLs of the pages that carry them, values in the order first seen.
class ValueURLs {
 public:
  struct Entry {
    std::string_view value;
    URLList urls;
  };
  void add(std::string_view value, std::string_view url);
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

// One group of equal values.
struct duplicateGroup {
  std::string_view key;
  URLList urls;
};

struct DuplicateGrouping {
  std::vector<duplicateGroup> groups;  // the largest first; equal sizes in the order first seen
  int64_t total = 0;                   // URLs in all groups
};

// The values shared by more than one URL.
DuplicateGrouping duplicateGroups(const ValueURLs& values);

// The URLs of every issue record whose code begins with prefix, trimmed, without blanks and
// repeats, in ascending byte order.
std::vector<std::string> issueURLsByPrefix(const std::vector<IssueRecord>& issues, std::string_view prefix);

// The site address that the report is of when it names none.
inline constexpr std::string_view kPlaceholderSiteAddress = "https://example.com/";

class reportTemplateContext {
 public:
  explicit reportTemplateContext(const AuditReportView& report);
  reportTemplateContext(const reportTemplateContext&) = delete;
  reportTemplateContext& operator=(const reportTemplateContext&) = delete;

  AuditReportView report;
  // The 16 variables, in the order they are replaced.
  std::vector<std::pair<std::string, std::string>> vars;
  std::map<std::string, int64_t, std::less<>> counts;
  std::map<std::string, URLList, std::less<>> lists;
  std::unordered_map<std::string_view, const IssueRecord*> issuesByCode;
  std::map<int64_t, URLList> errGroups;
  ValueURLs titleMap;
  ValueURLs descMap;
  URLList noDescURLs;
  int64_t titleDupes = 0;
  int64_t descDupes = 0;
  int64_t noDesc = 0;
  bool uniquenessNeedsFix = false;
  bool mobileSpeedNeedsFix = false;
  bool desktopSpeedNeedsFix = false;
  bool speedHasError = false;
  bool speedNeedsFix = false;

  // A name that is not present reads as 0, empty or empty text.
  int64_t count(std::string_view name) const;
  const URLList& list(std::string_view name) const;
  const std::string& var(std::string_view name) const;

  // The display condition of a block.
  bool showBlock(std::string_view condition) const;
  // The test behind "issue_exists:".
  bool issueExists(std::string_view name) const;
  // Some issue record's code begins with prefix.
  bool hasIssuePrefix(std::string_view prefix) const;
  // Every "{{name}}" of the 16 variables replaced by its value; nothing else changes.
  std::string replaceVars(std::string_view text) const;

 private:
  std::vector<std::string> hreflangURLs_;  // the list "hreflang_issues" points into these
};

// The context of one rendering (guaranteed elision: the context is built in place).
inline reportTemplateContext newReportTemplateContext(const AuditReportView& report) {
  return reportTemplateContext(report);
}

// Today's local date as dd.mm.yyyy.
std::string todayLocalDate();

}  // namespace zv
