/*
 * Merges issue records by trimmed code in one pass, then rebuilds each merged record from its
 * cleaned URL list and the catalogue. The minimum is tested after cleaning, so a duplicate code
 * whose two entries are the same URL is dropped.
 */
#include "analysis/issue_normalization.h"

#include <unordered_map>

#include "analysis/dupes.h"
#include "analysis/issue_catalog.h"
#include "base/utf8.h"

namespace zv {
namespace {

int64_t minimumURLs(const std::string& code) {
  if (code == "duplicate_title" || code == "duplicate_description" || code == "duplicate_body_text" ||
      code == "near_duplicate_content")
    return 2;
  return 1;
}

}  // namespace

std::vector<IssueRecord> normalizeIssueGroups(const std::vector<IssueRecord>& records) {
  struct Group {
    std::string key;
    IssueRecord merged;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> byKey;
  for (const IssueRecord& r : records) {
    std::string key = utf8::trim(r.Code);
    if (key.empty()) continue;
    // Stores an index rather than a pointer, because groups may reallocate as it grows; groups
    // itself keeps the order of first appearance.
    auto [it, added] = byKey.try_emplace(key, groups.size());
    if (added) {
      Group g{key, r};
      // Cleared because the insert below adds this first record's URLs too; otherwise they would
      // be gathered twice.
      g.merged.URLs.clear();
      groups.push_back(std::move(g));
    }
    auto& urls = groups[it->second].merged.URLs;
    urls.insert(urls.end(), r.URLs.begin(), r.URLs.end());
  }

  std::vector<IssueRecord> out;
  out.reserve(groups.size());
  for (Group& g : groups) {
    IssueRecord& rec = g.merged;
    rec.URLs = uniqueStrings(rec.URLs);
    if (static_cast<int64_t>(rec.URLs.size()) < minimumURLs(g.key)) continue;
    IssueMeta meta = issueMeta(g.key);
    rec.Severity = std::move(meta.Severity);
    rec.Title = std::move(meta.Title);
    rec.Description = std::move(meta.Description);
    rec.HowToFix = std::move(meta.HowToFix);
    rec.Source = std::move(meta.Source);
    rec.Count = static_cast<int64_t>(rec.URLs.size());
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace zv
