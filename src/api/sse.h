#pragma once
// "/sse": the application state's events as a server-sent event stream.

#include "platform/http.h"

namespace zv {

// An "init" event with the current counts, then every published event until the client leaves.
void handleSSE(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
