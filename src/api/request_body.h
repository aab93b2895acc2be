#pragma once
// Reading a route's JSON body by key. Keys the route does not know are skipped; a body that
// breaks off keeps what was read before the fault, and every other field its zero value.

#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/utf8.h"

namespace zv {

// Calls onKey(reader, key) for each member of the body's object; onKey must consume the value
// (reader.skip() for keys it does not want). Returns the decoder's error: malformed or missing
// JSON, data after the value, or a value that is neither an object nor null. Routes that ignore
// undecodable bodies ignore the result.
template <class F>
Error readBodyObject(std::string_view body, F&& onKey) {
  json::Reader reader(body);
  const bool isObject = reader.readObject([&](std::string_view key) { onKey(reader, key); });
  if (Error err = reader.finish()) return err;
  if (!isObject && utf8::trimSpace(body) != "null") {
    return Error::New("invalid JSON: the request body is not an object");
  }
  return {};
}

}  // namespace zv
