#pragma once
// The parsed request of a result table: tab, offset, limit, filter keyword, search text, sort.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace zv {

struct TableQuery {
  std::string tab;
  int64_t offset = 0;  // 0 or more
  int64_t limit = 200;  // 1 to kMaxTableLimit
  std::string filter;   // trimmed, letter case kept
  std::string search;   // trimmed, lower-cased
  std::string sort;     // trimmed
};

inline constexpr int64_t kDefaultTableLimit = 200;
inline constexpr int64_t kMaxTableLimit = 1000;

// A tab given by the caller takes the place of the request's `tab`; without either the tab is
// "internal".
TableQuery parseTableQuery(const http::Request& r, std::string_view tab = {});

}  // namespace zv
