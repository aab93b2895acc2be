#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=").

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// The padded standard base64 of data, without line breaks.
std::string base64Encode(std::string_view data);

// Decodes padded standard base64 strictly: the length is a multiple of four, every character
// is of the alphabet, "=" appears only as the one or two last characters. Anything else is the
// error "illegal base64 data at input byte N" (N counted from 0).
Result<std::string> base64Decode(std::string_view text);

}  // namespace zv
