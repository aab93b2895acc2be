#pragma once
// The desktop window: a GTK window holding one web view whose only content comes from the app
// scheme, answered by the in-process handler.

#include <functional>
#include <string>

#include "platform/http.h"

namespace zv {

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;        // initial size
  int minWidth = 0, minHeight = 0;  // minimum size
  unsigned char background[4] = {0, 0, 0, 255};  // red, green, blue, alpha
  std::string scheme;  // the app scheme, "zerurivu"
  std::string host;    // its one host, "app"
  http::Handler handler;
  // Main-frame navigation off the app scheme is refused; http(s) addresses go here instead.
  std::function<void(const std::string& url)> openExternal;
  // Test hooks: JavaScript run (as an async function body) once the first page has loaded, its
  // result printed as "script-result: ..." on standard output; and a trace of every request.
  std::string testScript;
  bool traceRequests = false;
};

// Runs the window until it is closed. Returns an empty text when the window was closed, or the
// reason it could not run.
std::string runWindow(const WindowOptions& options);

}  // namespace zv
