#include "api/program_start.h"

#include "analysis/state_builders.h"
#include "api/export_jobs.h"
#include "crawler/outbound_guard.h"
#include "crawler/render_controller.h"
#include "crawler/site_fact_services.h"
#include "report/template_store.h"
#include "state/paths.h"
#include "state/startup.h"
#include "storage/file_io.h"
#include "storage/xlsx_package.h"

namespace zv {

std::vector<StartupTable> startProgram() {
  // What a save or a crawl's end stopped by a kill left half-written in the audits folder.
  removeAbandonedTempFiles(auditsDirPath());  // a start creates no folder
  registerAnalysisBuilders();
  registerStartupTable(StartupTable::ExportJobs, [] { (void)exportJobs(); });
  registerStartupTable(StartupTable::ReservedAddressPrefixes, buildReservedAddressPrefixes);
  registerStartupTable(StartupTable::TemplateIDPattern, [] { templateIDPattern(); });
  registerStartupTable(StartupTable::SheetNamePattern, buildSheetNamePattern);
  installRenderServices();
  std::vector<StartupTable> built = buildStartupTables();
  installSiteFactServices();
  return built;
}

}  // namespace zv
