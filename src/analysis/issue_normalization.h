#pragma once
// Brings any list of issue records into the library's canonical form: one record per code, URL
// lists cleaned, duplicate codes held to their minimum size, and the catalogue's current texts.

#include <vector>

#include "state/types.h"

namespace zv {

// Records are merged by their trimmed code (records with an empty code are dropped) in order of
// first appearance; the first record of a code keeps its Code, Evidence, Data and ReportText.
// URLs = uniqueStrings of all the code's URLs; a record with fewer URLs than its minimum (2 for
// the duplicate codes, 1 otherwise) is dropped; Severity, Title, Description, HowToFix and Source
// come from issueMeta; Count = number of URLs.
std::vector<IssueRecord> normalizeIssueGroups(const std::vector<IssueRecord>& records);

}  // namespace zv
