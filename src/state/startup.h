#pragma once
// The process-wide tables built once at start, in a fixed order, before the desktop shell
// builds its route table and before any crawl starts. Each table belongs to the subsystem that
// uses it; the tables of this subsystem are built here directly, the others by the builder their
// owner registers. The program's start-up registers those builders and then calls
// buildStartupTables() once.

#include <array>
#include <functional>
#include <vector>

namespace zv {

enum class StartupTable {
  WordSplitPattern,         // analysis: "[^\p{L}\p{N}]+"
  TitleStopWords,           // analysis: 23 words
  ExportJobs,               // local API: empty job table
  FirstRenderController,    // crawler: renderer with two slots
  ReservedAddressPrefixes,  // crawler: the outbound guard's 31 prefixes
  InlinkSources,            // state: the inlink registry's empty map
  EventClients,             // state: the empty event-client set
  TemplateIDPattern,        // report templates: "[^a-zA-Z0-9_-]+"
  JunkExtensions,           // state: the 17 junk extensions
  SheetNamePattern,         // audit workbook: "[\[\]\:\*\?\/\\]"
};

struct StartupTableInfo {
  StartupTable table;
  const char* name;
  bool builtHere;  // built by this subsystem without a registered builder
};

// The ten tables in the order in which they are built.
const std::array<StartupTableInfo, 10>& startupTables();

// Sets the builder of a table (the owner's accessor that makes its process-wide table).
// Registering again replaces the builder; registering a table of this subsystem replaces the
// built-in step.
void registerStartupTable(StartupTable table, std::function<void()> build);

// Builds every table that has a builder, in order, once per process; later calls build nothing.
// Returns the tables built, in the order built.
std::vector<StartupTable> buildStartupTables();

}  // namespace zv
