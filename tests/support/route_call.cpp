/*
 * Calls a route table directly with a request built in memory and collects the answer from a
 * buffered writer, so no socket or server thread is needed here.
 */
#include "support/route_call.h"

#include "api/api.h"

namespace zv::test {

const http::Handler& desktopRouteTable() {
  // Built at the first call and then shared, so state held by its handlers carries over between
  // calls.
  static const http::Handler table = buildDesktopHandler();
  return table;
}

RouteAnswer callRoute(const http::Handler& table, const std::string& method, const std::string& target,
                      const std::string& body) {
  http::Request r;
  r.method = method;
  r.setTarget(target);
  r.body = body;
  http::BufferedWriter w;
  table(w, r);
  return {w.status(), w.headers().get("Content-Type"), w.body()};
}

RouteAnswer callRoute(const std::string& method, const std::string& target, const std::string& body) {
  return callRoute(desktopRouteTable(), method, target, body);
}

}  // namespace zv::test
