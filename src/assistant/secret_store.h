#pragma once
// Sealed local files: a whole document protected with the user's data protection and stored as
// the tag "zerurivu-dpapi-v1:" followed by the padded standard base64 of the protected block,
// written atomically through a private temporary file.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

inline constexpr std::string_view kSealedLocalTag = "zerurivu-dpapi-v1:";

// The fixed entropy value bound to every sealed block (24 ASCII bytes, not a key).
extern const std::string_view localPayloadEntropy;
// The description stored with every sealed block.
inline constexpr std::string_view kLocalPayloadDescription = "ZerurIVU local data";

// Blank input seals to empty bytes; anything else, untrimmed, becomes the tag and the base64 of
// the protected block. A failure is "protect local data: ...".
Result<std::string> sealLocalPayload(std::string_view plain);

struct OpenedPayload {
  std::string plain;
  bool legacy = false;  // stored without protection: the caller writes it back sealed
};
// Trimmed content: empty stays empty; tagged content is decoded ("decode local data: ...") and
// opened ("unprotect local data: ..."); anything else is a legacy plain document.
Result<OpenedPayload> openLocalPayload(std::string_view stored);

// Writes bytes to target through ".zerurivu-local-*.tmp" in the target's folder (created 0700
// with its missing ancestors): created exclusively, 0600, flushed, closed and renamed over the
// target. On any failure the temporary file is removed and the old target stays as it was.
Error writeLocalPrivateFile(const std::string& target, std::string_view bytes);

// The platform's protect and unprotect calls, under the key of the per-user configuration
// folder (the folder is created 0700 by a protect).
Result<std::string> platformProtectLocalPayload(std::string_view plain);
Result<std::string> platformUnprotectLocalPayload(std::string_view block);

}  // namespace zv
