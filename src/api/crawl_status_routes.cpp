// stop and logs: crawl control routes that only read or signal the state.

#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/crawl_routes.h"
#include "state/state.h"

namespace zv {

void handleStop(http::ResponseWriter& w, http::Request&) {
  AppState& state = appState();
  if (state.running() && state.requestStop()) {
    state.addLog("Стоп: запрошена остановка аудита");
    state.broadcast("status", {{"msg", "Останавливаю аудит и сохраняю собранные страницы..."},
                               {"crawling", true}});
  }
  writeJSONAnswer(w, {{"ok", true}});
}

void handleLogs(http::ResponseWriter& w, http::Request&) {
  writeJSONAnswer(w, {{"logs", appState().recentLogs()}});
}

}  // namespace zv
