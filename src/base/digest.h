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
// A digest written as 64 lower-case hexadecimal digits.
std::string digestHex(const std::array<uint8_t, 32>& digest);

// A SHA-256 digest of data that arrives in pieces (a file read block by block).
class SHA256Stream {
 public:
  SHA256Stream();
  ~SHA256Stream();
  SHA256Stream(const SHA256Stream&) = delete;
  SHA256Stream& operator=(const SHA256Stream&) = delete;
  void update(std::string_view data);
  std::array<uint8_t, 32> finish();

 private:
  void* ctx_;
};

}  // namespace zv
