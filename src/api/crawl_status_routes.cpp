// stop, progress and logs: the crawl control routes that only read or signal the state.

#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/crawl_routes.h"
#include "state/state.h"
#include "storage/crawl_history.h"

namespace zv {

void handleStop(http::ResponseWriter& w, http::Request&) {
  AppState& state = appState();
  // A stop is requested only while a crawl runs, and the log line and the broadcast follow only
  // when requestStop accepts it. The answer is ok either way, so stopping an idle application is
  // no error.
  if (state.running() && state.requestStop()) {
    state.addLog("Стоп: запрошена остановка аудита");
    state.broadcast("status", {{"msg", "Останавливаю аудит и сохраняю собранные страницы..."},
                               {"crawling", true}});
  }
  writeJSONAnswer(w, {{"ok", true}});
}

void handleProgress(http::ResponseWriter& w, http::Request&) {
  nlohmann::json progress = appState().progressSnapshot();
  // The id comes from the history storage, not the state, so it is added here.
  progress["crawlID"] = currentCrawlHistoryID();
  writeJSONAnswer(w, progress);
}

void handleLogs(http::ResponseWriter& w, http::Request&) {
  writeJSONAnswer(w, {{"logs", appState().recentLogs()}});
}

}  // namespace zv
