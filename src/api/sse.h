#pragma once
// "/sse": the application state's events as a server-sent event stream.

#include "platform/http.h"

namespace zv {

// Event streams open at once at most; a stream asked for beyond them is refused at once with 503
// "too many event streams" (the page itself keeps one open).
inline constexpr int kMaxEventStreams = 256;

// An "init" event with the current counts, then every published event until the client leaves.
void handleSSE(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
