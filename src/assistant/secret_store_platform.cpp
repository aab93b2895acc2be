// The data-protection calls behind sealed local files, over the platform layer.
#include "assistant/secret_store.h"
#include "platform/data_protection.h"
#include "state/paths.h"

namespace zv {

// Both functions below pass these bytes together with kLocalPayloadDescription, so the sealing and
// the opening side have to keep using the same pair.
const std::string_view localPayloadEntropy = "ZerurIVU/local-store/v1!";
static_assert(std::string_view("ZerurIVU/local-store/v1!").size() == 24);

Result<std::string> platformProtectLocalPayload(std::string_view plain) {
  const std::string dir = kestrumConfigDir();
  // The protect call is handed this directory, so a failure to set it up returns before anything
  // is sealed.
  if (Error err = ensureConfigDir(dir)) return err;
  platform::ProtectedData out =
      platform::protectLocalData(dir, plain, localPayloadEntropy, kLocalPayloadDescription);
  if (!out.ok) return Error::New(out.error);
  return std::move(out.bytes);
}

Result<std::string> platformUnprotectLocalPayload(std::string_view block) {
  // Unlike sealing, opening does not run ensureConfigDir first.
  platform::ProtectedData out =
      platform::unprotectLocalData(kestrumConfigDir(), block, localPayloadEntropy, kLocalPayloadDescription);
  if (!out.ok) return Error::New(out.error);
  return std::move(out.bytes);
}

}  // namespace zv
