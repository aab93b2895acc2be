/*
 * Each table function copies the registered builder set under a mutex, picks its function pointer
 * and runs it without the lock, falling back to an empty table or the unchanged list when the
 * pointer is null.
 */
#include "state/derived_tables.h"

#include <mutex>

namespace zv {
namespace {

std::mutex& buildersMutex() {
  static std::mutex mu;
  return mu;
}

DerivedTableBuilders& registered() {
  static DerivedTableBuilders builders;
  return builders;
}

// The copy is complete before the guard unlocks, so a slow builder never holds up a registration.
DerivedTableBuilders current() {
  std::lock_guard<std::mutex> lk(buildersMutex());
  return registered();
}

}  // namespace

void setDerivedTableBuilders(const DerivedTableBuilders& builders) {
  std::lock_guard<std::mutex> lk(buildersMutex());
  registered() = builders;
}

std::vector<SharedPage> titleDupeTable(const std::vector<SharedPage>& pages) {
  auto build = current().titleDupes;
  return build ? build(pages) : std::vector<SharedPage>{};
}

std::vector<SharedPage> descDupeTable(const std::vector<SharedPage>& pages) {
  auto build = current().descDupes;
  return build ? build(pages) : std::vector<SharedPage>{};
}

std::vector<IssueRecord> normalizedIssues(std::vector<IssueRecord> issues) {
  auto build = current().normalizeIssues;
  return build ? build(issues) : issues;
}

}  // namespace zv
