#pragma once
// The local API: the route table the window hands every request to, and the dispatcher of the
// routes under "/api/".

#include <string>

#include "platform/http.h"

namespace zv {

// The application's route table as one handler: "/sse", "/api/", the asset folders, "/report"
// and "/" in that order, behind a catch-all that turns a failure into a 500 answer.
http::Handler buildDesktopHandler();

// Dispatcher for every path under "/api/": the frame's cross-origin headers, pre-flight answers,
// the JSON content type, exact route names and their method checks.
void handleAPI(http::ResponseWriter& w, http::Request& r);

// Whether a name (the path after "/api/") is one of the dispatcher's routes.
bool isAPIRoute(const std::string& name);

}  // namespace zv
