#pragma once
// Wrappers every transport puts around the route table.

#include <string>

#include "platform/http.h"

namespace zv {

// Runs the handler and turns an exception into the plain-text 500 answer (when nothing has gone
// out yet); the failure is written to standard error and never ends the program.
http::Handler recoverFailures(http::Handler next);

// Refuses with 403 a request whose Origin header names an origin other than `ownOrigin`
// ("zerurivu://app", "http://127.0.0.1:PORT"), and one whose Sec-Fetch-Site header is
// "cross-site" (what a page of another site makes a browser send without an Origin: an image,
// a link); other requests without an Origin header pass.
http::Handler requireOwnOrigin(http::Handler next, std::string ownOrigin);

}  // namespace zv
