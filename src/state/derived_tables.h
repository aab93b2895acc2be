#pragma once
// The tables the state store derives when its page rows or its issue library are replaced: the
// duplicate-title and duplicate-description tables, and the canonical form of the issue groups.
// The rules belong to the audit analysis, which sits above the store: it hands its builders in
// at start-up (registerAnalysisBuilders), before any crawl or load. Until then the store keeps
// no duplicate tables and stores issue lists as given.

#include <vector>

#include "state/page_rows.h"
#include "state/types.h"

namespace zv {

struct DerivedTableBuilders {
  // The pages of the list that share their title (description) with another page, grouped.
  std::vector<SharedPage> (*titleDupes)(const std::vector<SharedPage>& pages) = nullptr;
  std::vector<SharedPage> (*descDupes)(const std::vector<SharedPage>& pages) = nullptr;
  // The issue records merged into one record per code.
  std::vector<IssueRecord> (*normalizeIssues)(const std::vector<IssueRecord>& issues) = nullptr;
};

// Sets the builders (registering again replaces them).
void setDerivedTableBuilders(const DerivedTableBuilders& builders);

// The duplicate tables of a page list; empty without a registered builder.
std::vector<SharedPage> titleDupeTable(const std::vector<SharedPage>& pages);
std::vector<SharedPage> descDupeTable(const std::vector<SharedPage>& pages);
// The issue list in canonical form; as given without a registered builder.
std::vector<IssueRecord> normalizedIssues(std::vector<IssueRecord> issues);

}  // namespace zv
