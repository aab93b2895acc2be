#pragma once
// Hands the analysis rules that the state store applies on its own (duplicate tables, issue-group
// merging) to the store. Every program calls this once at start-up, before any crawl or load.

namespace zv {

void registerAnalysisBuilders();

}  // namespace zv
