/*
 * Computes from one audit report everything that template blocks are rendered from, and decides
 * which blocks are shown. The constructor does all the gathering in a fixed order: pages are
 * grouped by status, title and description, then counts and lists are filled from those groups,
 * and the variables come last because they print finished counts. After that the const methods
 * only look values up. showBlock takes a condition apart and asks count, var, list or issueExists,
 * and replaceVars writes the variables into template text.
 */
#include "report/template_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include "analysis/checks.h"
#include "analysis/dupes.h"
#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "report/crawled_text.h"
#include "state/security.h"

namespace zv {

namespace {

// A whole decimal integer with an optional sign; false for anything else, also out of range.
bool parseWholeInteger(std::string_view s, int64_t& out) {
  // from_chars reads a leading minus but refuses a plus, so one plus is cut off by hand: "+5"
  // gives 5, "++5" fails.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end check refuses trailing text. For "12x" the number 12 is already stored in out when
  // false is returned, so callers must reset it.
  return ec == std::errc() && end == s.data() + s.size();
}

// A whole finite decimal number (fraction and exponent allowed); false for anything else.
bool parseDecimalNumber(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  // Digits, sign, point and exponent only: no "inf", "nan" or hexadecimal forms.
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// The text after prefix, when text begins with it.
std::optional<std::string_view> afterPrefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// The text after prefix split at every ":"; true when it gives exactly two parts.
bool splitTwo(std::string_view rest, std::string_view& a, std::string_view& b) {
  // Either part may be empty: "issue_count:" gives "issue_count" and an empty text. "a:b:c" is
  // refused because of its second colon.
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) return false;
  a = rest.substr(0, colon);
  b = rest.substr(colon + 1);
  return true;
}

// Builds the result in one pass, so inserted text is not searched again for the same token. The
// token must not be empty, or the search would never move forward.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t pos; (pos = text.find(from, start)) != std::string::npos; start = pos + from.size()) {
    out.append(text, start, pos - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Status 0 stands for a page without an answer and counts as an issue like 3xx, 4xx and 5xx; 200
// does not.
bool isHTTPStatusIssue(int64_t status) { return status == 0 || (status >= 300 && status <= 599); }

}  // namespace

void ValueURLs::add(std::string_view value, std::string_view url) {
  // The index stores a position, not a pointer, because entries_ moves its elements when it grows.
  // A new value gets the current size, which is the slot that push_back fills next.
  auto [it, fresh] = index_.try_emplace(value, entries_.size());
  if (fresh) entries_.push_back({value, {}});
  entries_[it->second].urls.push_back(url);
}

DuplicateGrouping duplicateGroups(const ValueURLs& values) {
  DuplicateGrouping out;
  for (const auto& e : values.entries()) {
    if (e.urls.size() < 2) continue;
    out.groups.push_back({e.value, e.urls});
    // The total counts URLs, not groups: one title on three pages and another on two give 5.
    // Values on a single page are left out.
    out.total += static_cast<int64_t>(e.urls.size());
  }
  std::stable_sort(out.groups.begin(), out.groups.end(),
                   [](const duplicateGroup& a, const duplicateGroup& b) { return a.urls.size() > b.urls.size(); });
  return out;
}

std::vector<std::string> issueURLsByPrefix(const std::vector<IssueRecord>& issues, std::string_view prefix) {
  std::vector<std::string> urls;
  for (const IssueRecord& r : issues) {
    if (r.Code.starts_with(prefix)) urls.insert(urls.end(), r.URLs.begin(), r.URLs.end());
  }
  return uniqueStrings(urls);
}

std::string todayLocalDate() { return localFormat(Clock::now(), "%d.%m.%Y"); }

reportTemplateContext::reportTemplateContext(const AuditReportView& r) : report(r) {
  // 1. The site address, without trailing "/".
  std::string site = oneLine(utf8::trimSpace(r.SiteURL));
  // The fallback is set before the slashes are cut, so a real address and the placeholder end up
  // in the same form.
  if (site.empty()) site = std::string(kPlaceholderSiteAddress);
  while (!site.empty() && site.back() == '/') site.pop_back();

  // 3. Issue records by code (the later wins) and the severity counts.
  for (const IssueRecord& issue : r.Issues) {
    issuesByCode[issue.Code] = &issue;
    // The key is built from the stored severity, so "critical" raises "critical_count". A severity
    // without records has no entry and reads as 0 through count().
    counts[issue.Severity + "_count"]++;
  }
  // 4. Pages by status, title and description.
  for (const PageResult& p : r.Rows) {
    // The trimmed text is the grouping key, so " Home " and "Home" count as the same title, while
    // "home" is another one.
    std::string_view desc = utf8::trimSpace(p.Desc);
    std::string_view title = utf8::trimSpace(p.Title);
    // A missing description counts only for pages that answered 200 and look like HTML. The title
    // and description groups below take pages of any status but leave out blank texts, which would
    // otherwise form one large false group.
    if (p.Status == 200 && desc.empty() && looksLikeHTML(p)) noDescURLs.push_back(p.URL);
    if (isHTTPStatusIssue(p.Status)) errGroups[p.Status].push_back(p.URL);
    if (!title.empty()) titleMap.add(title, p.URL);
    if (!desc.empty()) descMap.add(desc, p.URL);
  }
  // 5-6.
  URLList external;
  external.reserve(r.External.size());
  for (const PageResult& p : r.External) external.push_back(p.URL);
  noDesc = static_cast<int64_t>(noDescURLs.size());
  titleDupes = duplicateGroups(titleMap).total;
  descDupes = duplicateGroups(descMap).total;

  // 7. What needs fixing.
  const SiteInfo& si = r.SiteInfo;
  // Without a uniqueness check the percentage is ignored. With one, 89.9 needs fixing and 90.0
  // does not.
  uniquenessNeedsFix = si.UniqueChecked && si.UniquePercent < 90.0;
  // A score of 0 raises no flag, and neither does 90 or more; 1 to 89 does.
  mobileSpeedNeedsFix = si.PSMobilePerformance >= 1 && si.PSMobilePerformance <= 89;
  desktopSpeedNeedsFix = si.PSPerformance >= 1 && si.PSPerformance <= 89;
  speedHasError = !utf8::isBlank(si.PSError);
  // An error text alone is enough, so the speed block can appear without any low score.
  speedNeedsFix = mobileSpeedNeedsFix || desktopSpeedNeedsFix || speedHasError;

  // 8. Lists, counts, variables.
  URLList codes;
  codes.reserve(r.Issues.size());
  for (const IssueRecord& issue : r.Issues) codes.push_back(issue.Code);
  lists["issues"] = std::move(codes);
  lists["external_urls"] = std::move(external);
  // The function returns new strings and the list keeps only views, so the strings are held in a
  // member. A local variable would leave the views dangling.
  hreflangURLs_ = issueURLsByPrefix(r.Issues, "hreflang_");
  lists["hreflang_issues"] = URLList(hreflangURLs_.begin(), hreflangURLs_.end());

  int64_t broken = 0, statusIssues = 0;
  for (const auto& [status, urls] : errGroups) {
    statusIssues += static_cast<int64_t>(urls.size());
    // Status 0 and redirects count as status issues but not as broken. Two pages with 404, one
    // with 301 and one with 0 give statusIssues 4 and broken 2.
    if (status >= 400) broken += static_cast<int64_t>(urls.size());
  }
  int64_t security = 0;
  for (const PageResult& p : r.Rows) {
    // Counts pages, not findings: a page with three findings adds 1.
    if (!reportSecurityFindings(p).empty()) security++;
  }
  int64_t redirectChains = 0, canonical = 0, hreflang = 0, sitemap = 0;
  bool chainSeen = false;
  for (const IssueRecord& issue : r.Issues) {
    // Only the first record with this code is used, while the prefix counts below add up the Count
    // of each matching record: 3 and 4 give 7, not 2.
    if (!chainSeen && issue.Code == "redirect_redirect_chain") {
      redirectChains = issue.Count;
      chainSeen = true;
    }
    if (issue.Code.starts_with("canonical_")) canonical += issue.Count;
    if (issue.Code.starts_with("hreflang_")) hreflang += issue.Count;
    if (issue.Code.starts_with("sitemap_")) sitemap += issue.Count;
  }
  counts["issue_count"] = static_cast<int64_t>(r.Issues.size());
  counts["broken_links_count"] = broken;
  counts["http_status_issue_count"] = statusIssues;
  counts["security_issue_count"] = security;
  counts["redirect_chains_count"] = redirectChains;
  counts["canonical_issues_count"] = canonical;
  counts["hreflang_issues_count"] = hreflang;
  counts["sitemap_issues_count"] = sitemap;
  // No page is counted twice, since a duplicate needs a description and noDesc needs a blank one.
  counts["description_problem_count"] = descDupes + noDesc;

  std::string auditDate = oneLine(utf8::trimSpace(si.AnalysisDate));
  if (auditDate.empty()) auditDate = todayLocalDate();
  auto decimal = [](int64_t v) { return std::to_string(v); };
  // The site address has lost its slashes by now, so exactly one is put back here and in the two
  // file addresses. The counts must be complete before this point, because a missing one would
  // silently print as 0.
  vars = {
      {"site_url", site + "/"},
      {"audit_date", auditDate},
      {"site_title", oneLine(si.Title)},
      {"issue_count", decimal(count("issue_count"))},
      {"critical_count", decimal(count("critical_count"))},
      {"high_count", decimal(count("high_count"))},
      {"broken_links_count", decimal(count("broken_links_count"))},
      {"redirect_chains_count", decimal(count("redirect_chains_count"))},
      {"canonical_issues_count", decimal(count("canonical_issues_count"))},
      {"hreflang_issues_count", decimal(count("hreflang_issues_count"))},
      {"sitemap_issues_count", decimal(count("sitemap_issues_count"))},
      {"pagespeed_mobile", decimal(si.PSMobilePerformance)},
      {"pagespeed_desktop", decimal(si.PSPerformance)},
      {"unique_percent", si.UniqueChecked ? strf("%.1f", si.UniquePercent) : std::string("0.0")},
      {"robots_url", site + "/robots.txt"},
      {"sitemap_url", site + "/sitemap.xml"},
  };
}

int64_t reportTemplateContext::count(std::string_view name) const {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

const URLList& reportTemplateContext::list(std::string_view name) const {
  // The empty list is static so that the returned reference stays valid after the call.
  static const URLList kEmpty;
  auto it = lists.find(name);
  return it == lists.end() ? kEmpty : it->second;
}

const std::string& reportTemplateContext::var(std::string_view name) const {
  static const std::string kEmpty;
  for (const auto& [k, v] : vars) {
    if (k == name) return v;
  }
  return kEmpty;
}

bool reportTemplateContext::showBlock(std::string_view condition) const {
  std::string_view c = utf8::trimSpace(condition);
  if (c.empty() || c == "always") return true;
  if (auto name = afterPrefix(c, "issue_exists:")) return issueExists(*name);
  if (auto rest = afterPrefix(c, "count_gt:")) {
    std::string_view name, limit;
    if (!splitTwo(*rest, name, limit)) return false;
    int64_t n = 0;
    // An unreadable limit acts as 0, so "count_gt:issue_count:abc" shows the block from the first
    // issue on.
    if (!parseWholeInteger(limit, n)) n = 0;
    return count(name) > n;
  }
  // The value is read from the variable's text, so the name must be that of a variable. With
  // "score_lt:pagespeed_mobile:90" a score of 75 shows the block, while 90 hides it, and so does 0
  // because the value must be above zero.
  if (auto rest = afterPrefix(c, "score_lt:")) {
    std::string_view name, limit;
    if (!splitTwo(*rest, name, limit)) return false;
    double value = 0, n = 0;
    if (!parseDecimalNumber(var(name), value)) value = 0;
    if (!parseDecimalNumber(limit, n)) n = 0;
    return value > 0 && value < n;
  }
  if (auto name = afterPrefix(c, "list_not_empty:")) return !list(*name).empty();
  // A condition of unknown form hides the block.
  return false;
}

bool reportTemplateContext::hasIssuePrefix(std::string_view prefix) const {
  return std::any_of(report.Issues.begin(), report.Issues.end(),
                     [&](const IssueRecord& r) { return r.Code.starts_with(prefix); });
}

bool reportTemplateContext::issueExists(std::string_view rawName) const {
  std::string_view name = utf8::trimSpace(rawName);
  // These two names are answered from the report flags alone, so an issue record such as one
  // beginning with "sitemap_" does not change the result.
  if (name == "robots") return !report.RobotsOK;
  if (name == "sitemap") return !report.SitemapOK;
  if (name == "pagespeed") return speedNeedsFix || hasIssuePrefix("pagespeed_");
  if (issuesByCode.count(name)) return true;
  // The underscore keeps the match to whole words: "canonical" finds codes beginning with
  // "canonical_" but not "canonicals_x".
  return hasIssuePrefix(std::string(name) + "_");
}

std::string reportTemplateContext::replaceVars(std::string_view text) const {
  std::string out(text);
  // The token must match exactly, so "{{ site_url }}" with blanks and unknown names stay in the
  // text as they are.
  for (const auto& [name, value] : vars) replaceAll(out, "{{" + name + "}}", value);
  return out;
}

}  // namespace zv
