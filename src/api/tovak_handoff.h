#pragma once
// The hand-off of "/api/tovak/..." to the site-fix assistant.

#include <string>

#include "platform/http.h"

namespace zv {

// `rest` is the path after "/api/tovak/" (possibly empty). The assistant answers for itself.
void handleTovakAPI(http::ResponseWriter& w, http::Request& r, const std::string& rest);

}  // namespace zv
