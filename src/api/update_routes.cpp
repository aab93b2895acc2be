#include "api/update_routes.h"

#include <optional>

#include "api/answers.h"
#include "update/release.h"
#include "update/telemetry.h"
#include "update/update.h"

namespace zv {

void handleVersion(http::ResponseWriter& w, http::Request&) { writeJSONText(w, json::toJSON(checkReleaseVersion())); }

void handleUpdateApply(http::ResponseWriter& w, http::Request&) { writeJSONText(w, json::toJSON(applyAppUpdate())); }

void handleTelemetryEvent(http::ResponseWriter& w, http::Request& r) {
  // The body is read by key; a body that breaks off keeps what was read before the fault, and
  // whatever does not decode keeps its zero value.
  std::string event;
  std::optional<bool> success;
  int64_t count = 0;
  json::Reader reader(r.body);
  reader.readObject([&](std::string_view key) {
    if (key == "event") {
      reader.read(event);
    } else if (key == "count") {
      reader.read(count);
    } else if (key == "success") {
      nlohmann::json v;
      reader.readValue(v);
      if (v.is_boolean()) success = v.get<bool>();
    } else {
      reader.skip();
    }
  });
  sendTelemetryEvent(event, success, count);
  writeJSONAnswer(w, nlohmann::json{{"ok", true}});
}

}  // namespace zv
