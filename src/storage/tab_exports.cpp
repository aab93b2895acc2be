/*
 * Turns result rows into export data: comparison rows become text cells for a one-sheet
 * spreadsheet, and a tab name selects a filter over the internal pages. The filters copy the
 * matching rows and leave the input as it is.
 */
#include "storage/tab_exports.h"

#include <functional>

#include "base/utf8.h"
#include "state/security.h"
#include "storage/xlsx_package.h"

namespace zv {

namespace {

// An empty text is outside whatever the limits are. Length is counted in characters, not bytes,
// and both limits are still inside: with 10 and 70, lengths of 10 and 70 are left out of the tab,
// 9 and 71 are listed.
bool outsideLength(const std::string& s, size_t minLen, size_t maxLen) {
  if (s.empty()) return true;
  const size_t n = utf8::runeCount(s);
  return n < minLen || n > maxLen;
}

std::vector<PageResult> filtered(const std::vector<PageResult>& pages, const std::function<bool(const PageResult&)>& keep) {
  std::vector<PageResult> out;
  for (const PageResult& p : pages) {
    if (keep(p)) out.push_back(p);
  }
  return out;
}

}  // namespace

Error exportCompareXLSX(const std::string& path, const std::vector<CompareRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  // The order of the cells must match the header list below, since they are paired by position
  // alone.
  for (const CompareRow& r : rows) cells.push_back({r.URL, r.Change, r.Field, r.Before, r.After, r.Severity});
  return exportSimpleXLSX(path, {"URL", "Change", "Field", "Before", "After", "Severity"}, cells);
}

std::vector<PageResult> exportTabRows(std::string_view tab, const std::vector<PageResult>& internal,
                                      const std::vector<PageResult>& external) {
  const std::string name = utf8::toLower(utf8::trimSpace(tab));
  if (name == "amp") return filtered(internal, [](const PageResult& p) { return !p.AMPHTML.empty(); });
  if (name == "images") {
    return filtered(internal, [](const PageResult& p) { return p.ImgCount > 0 || p.ImgNoAlt > 0; });
  }
  if (name == "titles") return filtered(internal, [](const PageResult& p) { return outsideLength(p.Title, 10, 70); });
  if (name == "descriptions") {
    return filtered(internal, [](const PageResult& p) { return outsideLength(p.Desc, 50, 170); });
  }
  // The one tab that reads the external list, which it returns unfiltered.
  if (name == "external") return external;
  if (name == "hreflang") return filtered(internal, [](const PageResult& p) { return !p.Hreflang.empty(); });
  if (name == "pagination") {
    return filtered(internal, [](const PageResult& p) { return !p.RelPrev.empty() || !p.RelNext.empty(); });
  }
  if (name == "structured") {
    return filtered(internal, [](const PageResult& p) { return p.HasSchema || !p.SchemaTypes.empty(); });
  }
  if (name == "security") {
    // Findings are computed afresh for each page just to see whether there are some.
    return filtered(internal, [](const PageResult& p) { return !pageSecurityFindings(p).empty(); });
  }
  return internal;
}

}  // namespace zv
