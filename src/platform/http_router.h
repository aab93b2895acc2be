#pragma once
// Path-pattern routing: a pattern ending in "/" takes its whole subtree, any other pattern only
// its exact path; the most specific (longest) matching pattern wins. The query plays no part.

#include <string>
#include <vector>

#include "platform/http.h"

namespace zv::http {

class Router {
 public:
  // Patterns are registered once, at start; the table never changes afterwards.
  Router& handle(std::string pattern, Handler handler);
  // The handler for a path, or null when no pattern takes it (answered 404 by serve).
  const Handler* match(const std::string& path) const;
  void serve(ResponseWriter& w, Request& r) const;
  // The patterns in registration order.
  std::vector<std::string> patterns() const;

 private:
  struct Entry {
    std::string pattern;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

}  // namespace zv::http
