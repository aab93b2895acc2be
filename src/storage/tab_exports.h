#pragma once
// The small exports of the results screen: the comparison of two crawls as a one-sheet
// spreadsheet, and the page rows that the per-tab CSV export of a results tab holds.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "state/types.h"

namespace zv {

// The comparison rows as a one-sheet package at path: URL, Change, Field, Before, After, Severity.
Error exportCompareXLSX(const std::string& path, const std::vector<CompareRow>& rows);

// The rows the results tab shows, in input order; the tab name is trimmed and lower-cased, and
// a name this export does not know gives every internal page.
std::vector<PageResult> exportTabRows(std::string_view tab, const std::vector<PageResult>& internal,
                                      const std::vector<PageResult>& external);

}  // namespace zv
