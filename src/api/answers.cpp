/*
 * Sends JSON answers with status 200. The other two writers end in writeJSONText, which adds the
 * line break and sends the status before the body.
 */
#include "api/answers.h"

#include <filesystem>

#include "state/types_json.h"

namespace zv {

void writeJSONText(http::ResponseWriter& w, std::string_view jsonText) {
  std::string body(jsonText);
  body.push_back('\n');
  w.writeHeader(200);
  w.write(body);
}

void writeJSONAnswer(http::ResponseWriter& w, const nlohmann::json& value) {
  writeJSONText(w, json::toJSON(value));
}

void writeFileAnswer(http::ResponseWriter& w, const std::string& path) {
  // The filename is the last part of the path: "x/a.csv" gives "a.csv".
  writeJSONAnswer(w, nlohmann::json{{"ok", true},
                                    {"path", path},
                                    {"filename", std::filesystem::path(path).filename().string()}});
}

}  // namespace zv
