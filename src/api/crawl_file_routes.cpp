/*
 * Saves the current crawl, exports its page rows or loads a stored crawl, leaving the file work to
 * the storage functions and turning their results into answers. Failures of saving and opening
 * carry status 500, while the JSON export puts its error into the body.
 */
#include "api/crawl_file_routes.h"

#include <filesystem>

#include "api/answers.h"
#include "state/state.h"
#include "storage/crawl_file.h"
#include "storage/exports.h"

namespace zv {

void handleSaveCrawl(http::ResponseWriter& w, http::Request&) {
  Result<std::string> path = saveCrawlFile();
  if (!path.ok()) {
    http::writeError(w, 500, path.err.text());
    return;
  }
  writeFileAnswer(w, path.value);
}

void handleExportJSON(http::ResponseWriter& w, http::Request&) {
  const std::vector<PageResult> rows = appState().snapInternal();
  if (rows.empty()) {
    writeJSONAnswer(w, nlohmann::json{{"error", "no data"}});
    return;
  }
  const std::string baseURL = appState().read([](const AppState::Fields& f) { return f.baseURL; });
  const std::string path = auditBaseName(baseURL) + "_full.json";
  if (Error e = exportJSON(path, rows)) {
    writeJSONAnswer(w, nlohmann::json{{"error", e.text()}});
    return;
  }
  writeJSONAnswer(w, nlohmann::json{{"path", path}});
}

void handleOpenCrawl(http::ResponseWriter& w, http::Request& r) {
  // The check comes before the file is read, so a refused request leaves the running crawl's state
  // as it was.
  if (appState().running()) {
    http::writeError(w, 409, "cannot replace the active crawl while it is running");
    return;
  }
  Result<std::string> path = loadCrawlFile(r.query("path"));
  if (!path.ok()) {
    http::writeError(w, 500, path.err.text());
    return;
  }
  writeFileAnswer(w, path.value);
}

}  // namespace zv
