/*
 * Keeps patterns with their handlers in a list and scans the whole list for each path, so
 * registration order matters only between identical patterns.
 */
#include "platform/http_router.h"

namespace zv::http {

Router& Router::handle(std::string pattern, Handler handler) {
  entries_.push_back({std::move(pattern), std::move(handler)});
  return *this;
}

// With "/", "/api/" and "/api/data", the path "/api/x" goes to "/api/", but "/api" goes to "/".
// The result points into entries_, so a later handle() may invalidate it.
const Handler* Router::match(const std::string& path) const {
  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    bool subtree = !e.pattern.empty() && e.pattern.back() == '/';
    bool hit = subtree ? path.compare(0, e.pattern.size(), e.pattern) == 0 : path == e.pattern;
    if (!hit) continue;
    // An exact pattern beats a subtree of the same length; otherwise the longer one wins.
    if (!best || e.pattern.size() > best->pattern.size() ||
        (e.pattern.size() == best->pattern.size() && !subtree)) {
      best = &e;
    }
  }
  return best ? &best->handler : nullptr;
}

void Router::serve(ResponseWriter& w, Request& r) const {
  if (const Handler* h = match(r.path)) {
    (*h)(w, r);
    return;
  }
  writeError(w, 404, "404 page not found");
}

std::vector<std::string> Router::patterns() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.pattern);
  return out;
}

}  // namespace zv::http
