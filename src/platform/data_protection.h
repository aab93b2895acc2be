#pragma once
// Per-user data protection: blocks sealed with AES-256-GCM under a random master key of the
// user, kept in a private key file outside the sealed files. The optional entropy and the
// description are bound to the block as associated data, so a block opens only with the same
// key, entropy and description.
//
// Block layout: the version prefix "ZVDP1", a 12-byte random nonce, the ciphertext (as long as
// the plain bytes) and the 16-byte authentication tag.
//
// The key file "local_data.key" (32 random bytes, permission bits 0600) lives in the folder the
// caller names, which the caller has created (0700). It is made by the first seal only, never by
// an open, and never replaced: written to a private temporary file, flushed, then linked to its
// name, so that of two first seals one key wins and both use it. A key file that is a link or
// not a regular file, belongs to another user or is not 32 bytes long is refused; looser
// permission bits are cut back to 0600.

#include <string>
#include <string_view>

namespace zv::platform {

inline constexpr const char* kLocalDataKeyFile = "local_data.key";

struct ProtectedData {
  bool ok = false;
  std::string bytes;  // the sealed block (protect) or the plain bytes (unprotect)
  std::string error;  // why it failed, when !ok
};

ProtectedData protectLocalData(const std::string& keyDir, std::string_view plain, std::string_view entropy,
                               std::string_view description);
ProtectedData unprotectLocalData(const std::string& keyDir, std::string_view block, std::string_view entropy,
                                 std::string_view description);

}  // namespace zv::platform
