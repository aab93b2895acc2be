/*
 * Finds the handler for a path below "/api/tovak/" in a fixed table and applies the common checks
 * before calling it. The checks go from unknown path to refused route to wrong method, and the
 * body is decoded only once all have passed.
 */
#include "api/tovak_handoff.h"

#include <array>
#include <string_view>

#include "api/tovak_routes.h"

namespace zv {

namespace {

using namespace tovak_routes;

struct TovakRoute {
  std::string_view name;
  Route handler;  // nullptr: always refused
  bool anyMethod;
};

// Names must match the rest of the path exactly and be unique, as the search keeps the last match.
constexpr std::array<TovakRoute, 15> kTovakRoutes = {{
    {"state", &handleState, true},
    {"seed", &handleSeed, false},
    {"create", &handleCreate, false},
    {"update", nullptr, true},
    {"message", &handleMessage, false},
    {"clear", &handleClear, false},
    {"diff/clear", &handleDiffClear, false},
    {"diff/approve", &handleDiffApprove, false},
    {"apply", &handleApply, false},
    {"access/save", &handleAccessSave, false},
    {"access/test", &handleAccessTest, false},
    {"access/scan", &handleAccessScan, false},
    {"access/read", &handleAccessRead, false},
    {"access/active", &handleAccessActive, false},
    {"access/delete", &handleAccessDelete, false},
}};

}  // namespace

void handleTovakAPI(http::ResponseWriter& w, http::Request& r, const std::string& rest) {
  const TovakRoute* route = nullptr;
  for (const TovakRoute& t : kTovakRoutes) {
    if (t.name == rest) route = &t;
  }
  if (!route) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  // Comes before the method check and before the call through the pointer: "update" gets 403 with
  // any method, while a GET of "create" gets 405.
  if (!route->handler) {
    http::writeError(w, 403, "task status is managed automatically");
    return;
  }
  if (!route->anyMethod && r.method != "POST") {
    http::writeError(w, 405, "method not allowed");
    return;
  }
  // Routes open to any method get an empty Body, so their handlers cannot depend on posted keys.
  const Body body = route->anyMethod ? Body{} : decodeBody(r);
  route->handler(w, r, body);
}

}  // namespace zv
