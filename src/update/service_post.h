#pragma once
// The small JSON POST client of the service server.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zv {

struct ServicePostResult {
  int64_t status = 0;  // 0 when the request could not be built or sent
  Error err;           // the sending error, else the decoding error of the answer
};

// POSTs the JSON text to serviceBaseURL() + path with "Content-Type: application/json" and a
// time-out of 12 s for the whole exchange, and decodes the answer body as one JSON value into
// reply (when given) whatever the status. No other headers are set; redirects are followed as
// by default.
ServicePostResult postServiceJSON(std::string_view path, std::string requestJSON, nlohmann::json* reply);

}  // namespace zv
