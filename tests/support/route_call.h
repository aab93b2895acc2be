#pragma once
// A request handed to the application's route table in process, and its answer as written.

#include <string>

#include "platform/http.h"

namespace zv::test {

struct RouteAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
};

// The route table the desktop program builds, made once per process.
const http::Handler& desktopRouteTable();

RouteAnswer callRoute(const http::Handler& table, const std::string& method, const std::string& target,
                      const std::string& body = "");
// The same through desktopRouteTable().
RouteAnswer callRoute(const std::string& method, const std::string& target, const std::string& body = "");

}  // namespace zv::test
