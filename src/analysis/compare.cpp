#include "analysis/compare.h"

#include <algorithm>

#include "base/timefmt.h"
#include "base/utf8.h"
#include "state/url_rules.h"
#include "state/version.h"

namespace zv {

namespace {

std::string httpStatus(int64_t status) { return "HTTP " + std::to_string(status); }

std::string statusSeverity(int64_t before, int64_t after) {
  if (before < 400 && after >= 400) return "critical";
  if (before == 0 || after == 0) return "high";
  return "medium";
}

std::string firstNonBlank(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts) {
    if (!utf8::isBlank(*t)) return *t;
  }
  return std::string();
}

class ReportBuilder {
 public:
  explicit ReportBuilder(CompareReport& r) : r_(r) {}

  void add(std::string url, const char* change, std::string field, std::string before, std::string after,
           const char* severity) {
    CompareRow row;
    row.URL = std::move(url);
    row.Change = change;
    row.Field = std::move(field);
    row.Before = std::move(before);
    row.After = std::move(after);
    row.Severity = severity;
    const std::string c = row.Change;
    if (c == "new_url") {
      r_.NewURLs.push_back(row.URL);
    } else if (c == "removed_url") {
      r_.RemovedURLs.push_back(row.URL);
    } else if (c == "status_changed") {
      r_.ChangedStatus.push_back(row);
    } else if (c == "field_changed") {
      r_.ChangedMeta.push_back(row);
    } else if (c == "link_count_changed") {
      r_.LinkCounts.push_back(row);
    } else if (c == "pagespeed_changed") {
      r_.PageSpeed.push_back(row);
    } else if (c == "issue_appeared") {
      r_.ErrorsAppeared.push_back(row.Field + " " + row.URL);
    } else if (c == "issue_disappeared") {
      r_.ErrorsDisappeared.push_back(row.Field + " " + row.URL);
    }
    r_.Rows.push_back(std::move(row));
  }

  void text(const std::string& url, const char* field, const std::string& before, const std::string& after,
            const char* severity) {
    if (utf8::trimSpace(before) != utf8::trimSpace(after)) add(url, "field_changed", field, before, after, severity);
  }

  void number(const std::string& url, const char* change, const char* field, int64_t before, int64_t after) {
    if (before != after) add(url, change, field, std::to_string(before), std::to_string(after), "medium");
  }

 private:
  CompareReport& r_;
};

std::vector<std::string> sortedKeys(const std::unordered_map<std::string, const PageResult*>& m) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& [k, p] : m) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

void issueRows(ReportBuilder& b, const std::set<std::string>& from, const std::set<std::string>& other,
               const char* change, const char* severity) {
  for (const std::string& pair : from) {
    if (other.count(pair)) continue;
    const size_t bar = pair.find('|');
    b.add(pair.substr(bar + 1), change, pair.substr(0, bar), "", "", severity);
  }
}

}  // namespace

std::unordered_map<std::string, const PageResult*> pageMapByNorm(const std::vector<PageResult>& pages) {
  std::unordered_map<std::string, const PageResult*> m;
  m.reserve(pages.size());
  for (const PageResult& p : pages) {
    std::string key = normalizeURLForCompare(p.URL);
    if (!key.empty()) m[std::move(key)] = &p;
  }
  return m;
}

std::set<std::string> pageIssueSet(const std::vector<IssueRecord>& issues) {
  std::set<std::string> out;
  for (const IssueRecord& r : issues) {
    for (const std::string& u : r.URLs) {
      const std::string form = normalizeURLForCompare(u);
      if (!form.empty()) out.insert(r.Code + "|" + form);
    }
  }
  return out;
}

CompareReport compareCrawls(const std::string& leftName, const std::string& rightName, const CompareSide& left,
                            const CompareSide& right) {
  CompareReport r;
  r.Version = kAppVersion;
  r.CreatedAt = rfc3339Local(Clock::now());
  r.LeftFile = leftName;
  r.RightFile = rightName;
  r.LeftBaseURL = left.BaseURL;
  r.RightBaseURL = right.BaseURL;
  ReportBuilder b(r);

  const auto lm = pageMapByNorm(left.Internal);
  const auto rm = pageMapByNorm(right.Internal);
  const std::vector<std::string> leftKeys = sortedKeys(lm);
  const std::vector<std::string> rightKeys = sortedKeys(rm);

  for (const std::string& k : rightKeys) {
    if (lm.count(k)) continue;
    const PageResult& p = *rm.at(k);
    b.add(p.URL, "new_url", "", "", httpStatus(p.Status), "medium");
  }
  for (const std::string& k : leftKeys) {
    if (rm.count(k)) continue;
    const PageResult& p = *lm.at(k);
    b.add(p.URL, "removed_url", "", httpStatus(p.Status), "", "medium");
  }
  for (const std::string& k : leftKeys) {
    auto it = rm.find(k);
    if (it == rm.end()) continue;
    const PageResult& a = *lm.at(k);
    const PageResult& z = *it->second;
    const std::string& url = z.URL;
    if (a.Status != z.Status) {
      b.add(url, "status_changed", "status", std::to_string(a.Status), std::to_string(z.Status),
            statusSeverity(a.Status, z.Status).c_str());
    }
    b.text(url, "title", a.Title, z.Title, "medium");
    b.text(url, "description", a.Desc, z.Desc, "medium");
    b.text(url, "h1", a.H1, z.H1, "low");
    b.text(url, "canonical", a.Canonical, z.Canonical, "high");
    b.number(url, "link_count_changed", "inlinks", a.Inlinks, z.Inlinks);
    b.number(url, "link_count_changed", "outlinks", a.Links, z.Links);
  }

  const std::set<std::string> leftIssues = pageIssueSet(left.Issues);
  const std::set<std::string> rightIssues = pageIssueSet(right.Issues);
  issueRows(b, rightIssues, leftIssues, "issue_appeared", "high");
  issueRows(b, leftIssues, rightIssues, "issue_disappeared", "info");

  const std::string site =
      firstNonBlank({&right.Site.BaseURL, &right.BaseURL, &left.Site.BaseURL, &left.BaseURL});
  b.number(site, "pagespeed_changed", "mobile_performance", left.Site.PSMobilePerformance,
           right.Site.PSMobilePerformance);
  b.number(site, "pagespeed_changed", "desktop_performance", left.Site.PSPerformance, right.Site.PSPerformance);
  b.number(site, "pagespeed_changed", "seo", left.Site.PSSEO, right.Site.PSSEO);
  if (utf8::trimSpace(left.Site.PSError) != utf8::trimSpace(right.Site.PSError)) {
    b.add(site, "pagespeed_changed", "error", left.Site.PSError, right.Site.PSError, "medium");
  }
  return r;
}

}  // namespace zv
