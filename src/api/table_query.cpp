/*
 * Reads a table request into values the pipeline can use without further checks, replacing absent
 * or unusable numbers by defaults.
 */
#include "api/table_query.h"

#include "api/table_values.h"
#include "base/utf8.h"

namespace zv {

namespace {

int64_t wholeNumberOr(const std::string& text, int64_t fallback) {
  int64_t n = 0;
  return table::parseWholeNumber(text, n, true) ? n : fallback;
}

}  // namespace

TableQuery parseTableQuery(const http::Request& r, std::string_view tab) {
  TableQuery q;
  q.tab = !tab.empty() ? std::string(tab) : r.query("tab");
  if (q.tab.empty()) q.tab = "internal";
  q.offset = wholeNumberOr(r.query("offset"), 0);
  if (q.offset < 0) q.offset = 0;
  q.limit = wholeNumberOr(r.query("limit"), kDefaultTableLimit);
  if (q.limit <= 0) q.limit = kDefaultTableLimit;
  // A limit of 5000 becomes 1000, while 0, a negative or an unparsable one has already become 200.
  if (q.limit > kMaxTableLimit) q.limit = kMaxTableLimit;
  // The first name with a non-empty value wins, even when trimming then leaves no search text.
  for (const char* key : {"q", "search", "filter_text"}) {
    std::string v = r.query(key);
    if (!v.empty()) {
      q.search = utf8::toLower(utf8::trimSpace(v));
      break;
    }
  }
  q.filter = utf8::trim(r.query("filter"));
  q.sort = utf8::trim(r.query("sort"));
  return q;
}

}  // namespace zv
