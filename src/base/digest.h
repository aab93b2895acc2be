#pragma once
// SHA-256 digests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

std::array<uint8_t, 32> sha256(std::string_view data);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace zv
