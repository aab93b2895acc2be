#pragma once
// The web view's custom scheme ("zerurivu://app/..."): every request of the page is handed to the
// in-process handler on a thread of its own and answered back on the main thread, streamed when
// the handler flushes.

#include <functional>
#include <string>

#include "platform/http.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace zv {

struct SchemeOptions {
  std::string scheme;  // "zerurivu"
  std::string host;    // "app": the only host the scheme answers for
  http::Handler handler;
  // Test hook: each request's method, path and body go to standard output.
  bool traceRequests = false;
};

// Registers the scheme with the web context, secure and CORS-enabled. The options must outlive
// the web context (the window keeps them for its whole run).
void registerAppScheme(WebKitWebContext* context, const SchemeOptions* options);

}  // namespace zv
