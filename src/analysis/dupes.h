#pragma once
// Duplicate-title and duplicate-description tables, and the trimmed, de-duplicated, sorted form
// of text lists.

#include <functional>
#include <string>
#include <vector>

#include "state/page_rows.h"
#include "state/types.h"

namespace zv {

// The text a page is grouped by.
using DupeKey = std::function<std::string(const PageResult&)>;
std::string titleKey(const PageResult& page);  // the page's Title
std::string descKey(const PageResult& page);   // the page's Desc

// The pages with status 200 that share a key (white-space runs collapsed, ends trimmed,
// lower-cased; empty keys skipped) with at least one other page, group after group, the largest
// group first (groups of equal size in the order of their first page), each group's pages in
// input order.
std::vector<PageResult> buildDupeTable(const std::vector<PageResult>& pages, const DupeKey& key);
// The same over shared rows; the table shares the rows it lists.
std::vector<SharedPage> buildDupeTable(const std::vector<SharedPage>& pages, const DupeKey& key);
// The positions in `pages` of the table's rows, in table order.
std::vector<size_t> dupeTableOrder(const std::vector<PageResult>& pages, const DupeKey& key);

// Every text trimmed, empty texts and repeats dropped, in ascending byte order.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts);

}  // namespace zv
