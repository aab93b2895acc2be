/*
 * Runs the start-up builders in table order, at most one pass per process. Owners register
 * builders first; the pass then takes the registered builder for each table, or the built-in step,
 * and skips a table with neither. Registration and the pass share one mutex.
 */
#include "state/startup.h"

#include <mutex>

#include "state/state.h"
#include "state/url_rules.h"

namespace zv {
namespace {

struct Registry {
  std::mutex mu;
  bool built = false;
  std::array<std::function<void()>, 10> builders{};
};

Registry& registry() {
  static Registry r;
  return r;
}

// Enumerator values serve as builder indexes, so they must stay within 0 to 9.
size_t slot(StartupTable t) { return static_cast<size_t>(t); }

// Calling inlinkRegistry() or appState() is enough to build it, since each constructs its static
// object on the first call.
std::function<void()> builtInStep(StartupTable t) {
  switch (t) {
    case StartupTable::InlinkSources:
      return [] { (void)inlinkRegistry(); };
    case StartupTable::EventClients:
      return [] { (void)appState(); };
    case StartupTable::JunkExtensions:
      return [] { (void)junkExtensions(); };
    default:
      return nullptr;
  }
}

}  // namespace

const std::array<StartupTableInfo, 10>& startupTables() {
  static const std::array<StartupTableInfo, 10> tables = {{
      {StartupTable::WordSplitPattern, "word-splitting expression", false},
      {StartupTable::TitleStopWords, "title stop words", false},
      {StartupTable::ExportJobs, "export-job table", false},
      {StartupTable::FirstRenderController, "first render controller", false},
      {StartupTable::ReservedAddressPrefixes, "reserved address prefixes", false},
      {StartupTable::InlinkSources, "inlink registry", true},
      {StartupTable::EventClients, "event-client set", true},
      {StartupTable::TemplateIDPattern, "template-identifier expression", false},
      {StartupTable::JunkExtensions, "junk extensions", true},
      {StartupTable::SheetNamePattern, "sheet-name expression", false},
  }};
  return tables;
}

void registerStartupTable(StartupTable table, std::function<void()> build) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  r.builders[slot(table)] = std::move(build);
}

std::vector<StartupTable> buildStartupTables() {
  Registry& r = registry();
  // Held while the builders run, so a builder must not call registerStartupTable or
  // buildStartupTables: the mutex is not recursive.
  std::lock_guard<std::mutex> lk(r.mu);
  std::vector<StartupTable> built;
  if (r.built) return built;
  // Set before the first builder runs, so if one throws, a later call does not start the pass
  // again.
  r.built = true;
  for (const StartupTableInfo& info : startupTables()) {
    std::function<void()> build = r.builders[slot(info.table)];
    // With nothing registered, only InlinkSources, EventClients and JunkExtensions get a step, and
    // the result lists those three.
    if (!build) build = builtInStep(info.table);
    if (!build) continue;
    build();
    built.push_back(info.table);
  }
  return built;
}

}  // namespace zv
