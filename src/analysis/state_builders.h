#pragma once
// Hands the analysis rules that the state store applies on its own (duplicate tables, issue-group
// merging) to the store, and registers the builders of the analysis's start-up tables (the
// word-splitting expression and the title stop words). Every program calls this once at
// start-up, before the start-up tables are built and before any crawl or load.

namespace zv {

void registerAnalysisBuilders();

}  // namespace zv
