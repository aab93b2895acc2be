#pragma once
// The JSON answer form of the local API: one JSON value and one line break.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http.h"

namespace zv {

// Writes the value (maps with their keys in ascending byte order) and a line break, status 200.
void writeJSONAnswer(http::ResponseWriter& w, const nlohmann::json& value);
// The same for a value already written as JSON text.
void writeJSONText(http::ResponseWriter& w, std::string_view jsonText);
// {"filename", "ok": true, "path"} of a file written or read in the audits folder.
void writeFileAnswer(http::ResponseWriter& w, const std::string& path);

}  // namespace zv
