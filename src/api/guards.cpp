#include "api/guards.h"

#include <cstdio>
#include <exception>

#include "base/utf8.h"

namespace zv {

namespace {

void answerFailure(http::ResponseWriter& w, http::Request& r, const char* what) {
  std::fprintf(stderr, "request %s %s failed: %s\n", r.method.c_str(), r.path.c_str(), what);
  if (w.discard()) http::writeError(w, 500, "internal server error");
}

}  // namespace

http::Handler recoverFailures(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    try {
      next(w, r);
    } catch (const std::exception& e) {
      answerFailure(w, r, e.what());
    } catch (...) {
      answerFailure(w, r, "unknown exception");
    }
  };
}

http::Handler requireOwnOrigin(http::Handler next, std::string ownOrigin) {
  return [next = std::move(next), ownOrigin = std::move(ownOrigin)](http::ResponseWriter& w,
                                                                    http::Request& r) {
    // A page of another site may send requests without an Origin (an image, a link, a form);
    // the browser names them cross-site.
    if ((r.headers.has("Origin") && r.headers.get("Origin") != ownOrigin) ||
        utf8::asciiLower(utf8::trim(r.headers.get("Sec-Fetch-Site"))) == "cross-site") {
      http::writeError(w, 403, "403 forbidden");
      return;
    }
    next(w, r);
  };
}

}  // namespace zv
