#pragma once
// A JSON answer written straight into the response as it is made, with its line break.

#include <string_view>

#include "base/json.h"
#include "platform/http.h"

namespace zv {

template <class F>
void writeJSONStream(http::ResponseWriter& w, F&& body, int status = 200) {
  w.writeHeader(status);
  json::Writer jw([&w](std::string_view s) { w.write(s); }, false, 1 << 16);
  body(jw);
  jw.flush();
  w.write("\n");
}

}  // namespace zv
