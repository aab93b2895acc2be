/*
 * Fills one set of callbacks for the state store and registers two start-up builders. Both
 * duplicate tables use buildDupeTable and differ only in their key function.
 */
#include "analysis/state_builders.h"

#include "analysis/dupes.h"
#include "analysis/issue_normalization.h"
#include "analysis/issues_library.h"
#include "state/derived_tables.h"
#include "state/startup.h"

namespace zv {

void registerAnalysisBuilders() {
  DerivedTableBuilders builders;
  builders.titleDupes = [](const std::vector<SharedPage>& pages) { return buildDupeTable(pages, titleKey); };
  builders.descDupes = [](const std::vector<SharedPage>& pages) { return buildDupeTable(pages, descKey); };
  builders.normalizeIssues = [](const std::vector<IssueRecord>& issues) { return normalizeIssueGroups(issues); };
  setDerivedTableBuilders(builders);
  // The result is dropped; the call is made only so that the table gets built.
  registerStartupTable(StartupTable::WordSplitPattern, [] { (void)wordSplitPattern(); });
  registerStartupTable(StartupTable::TitleStopWords, [] { (void)titleStopWords(); });
}

}  // namespace zv
