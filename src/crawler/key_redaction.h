#pragma once
// Keeps a service key out of the texts that the site-fact steps store, log, publish and
// return: an error of the HTTP client quotes the request address (with its "key=" for
// PageSpeed), and a service may echo the key in its own error text.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// The text with every occurrence of the key removed, in each form it may travel in: as the
// user typed it, trimmed of white space, query-escaped, path-escaped and as a quoted text
// shows it. A blank key changes nothing.
std::string removeKey(std::string text, std::string_view key);

// The error unchanged when its text holds no form of the key, else a new error with the key
// removed (the cause, which still quotes it, is not kept).
Error removeKey(const Error& err, std::string_view key);

}  // namespace zv
