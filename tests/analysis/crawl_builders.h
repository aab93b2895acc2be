/*
 * Builds page and link records for crawl tests, starting from an answered, indexed HTML page. The
 * modifying helpers take a page by value and return the changed copy, so calls can be nested and a
 * page passed by name keeps its own fields.
 */
#pragma once
// Small crawl records for the analysis tests.

#include <cstdint>
#include <string>
#include <vector>

#include "state/types.h"

namespace zv::testing {

inline PageResult page(std::string url, int64_t status = 200, std::string redirectTo = "") {
  PageResult p;
  p.URL = std::move(url);
  p.Status = status;
  p.RedirectTo = std::move(redirectTo);
  p.ContentType = "text/html; charset=utf-8";
  p.Indexed = "yes";
  return p;
}

inline PageResult noindex(PageResult p) {
  p.Indexed = "no";
  return p;
}

// CanonicalLinks is replaced too, so leaving out the links argument clears what the page held.
inline PageResult withCanonical(PageResult p, std::string canonical, std::vector<std::string> links = {}) {
  p.Canonical = std::move(canonical);
  p.CanonicalLinks = std::move(links);
  return p;
}

inline PageResult withDepth(PageResult p, int64_t depth) {
  p.Depth = depth;
  return p;
}

inline PageResult withHreflang(PageResult p, std::string hreflang) {
  p.Hreflang = std::move(hreflang);
  return p;
}

inline LinkRecord link(std::string source, std::string target, std::string type = "html", bool internal = true) {
  LinkRecord l;
  l.Source = std::move(source);
  l.Target = std::move(target);
  l.Type = std::move(type);
  l.IsInternal = internal;
  return l;
}

}  // namespace zv::testing
