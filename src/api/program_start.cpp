#include "api/program_start.h"

#include "analysis/state_builders.h"
#include "crawler/render_controller.h"
#include "crawler/site_fact_services.h"
#include "report/template_store.h"
#include "state/startup.h"
#include "storage/xlsx_package.h"

namespace zv {

void startProgram() {
  registerAnalysisBuilders();
  registerStartupTable(StartupTable::TemplateIDPattern, [] { templateIDPattern(); });
  registerStartupTable(StartupTable::SheetNamePattern, buildSheetNamePattern);
  installRenderServices();
  buildStartupTables();
  installSiteFactServices();
}

}  // namespace zv
