#pragma once
// Comparison of two crawls, an older (left) and a newer (right) one: new and removed pages,
// changed statuses, texts and link counts, issues that appeared or disappeared on pages, and
// changed PageSpeed results.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/types.h"

namespace zv {

// The parts of one crawl that a comparison reads.
struct CompareSide {
  const std::string& BaseURL;
  const SiteInfo& Site;
  const std::vector<PageResult>& Internal;
  const std::vector<IssueRecord>& Issues;
};

// Comparison form -> page (pointing into the given list); pages with an empty form are left
// out, and of several pages with one form the last in the list stays.
std::unordered_map<std::string, const PageResult*> pageMapByNorm(const std::vector<PageResult>& pages);

// "code|comparison form" for every URL of every issue record (empty forms left out).
std::set<std::string> pageIssueSet(const std::vector<IssueRecord>& issues);

// Reads only its arguments and the clock; never fails. Rows within a group come in ascending
// order of comparison form (issue rows: of their pair) so that equal inputs give equal reports.
CompareReport compareCrawls(const std::string& leftName, const std::string& rightName, const CompareSide& left,
                            const CompareSide& right);

}  // namespace zv
