#pragma once
// Applying the approved proposed diff to the site: the remote file must still be the text the
// diff was built from; the new content is written with a backup beside the file; a page of the
// site is fetched as a smoke check; a failed check restores the backup; the outcome is recorded
// in the access store, and a change that cannot be recorded is undone. The stores are read and
// written inside sections of the assistant's lock; the remote work runs outside them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

inline constexpr int64_t kTovakWriteLimit = 98304;

Result<std::string> writeTovakAccessFile(std::string_view relativePath, std::string_view content,
                                         const TovakAccessProfile& profile);
Error restoreTovakAccessFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile);

std::string resolveTovakSmokeURL(const TovakState& tasks, std::string_view taskID, const TovakAccessProfile& profile);

struct TovakSmokeOutcome {
  int64_t status = 0;
  bool ok = false;
  std::string message;
};
TovakSmokeOutcome runTovakSmoke(std::string_view url);

// Runs fn while holding the lock over the assistant's stores (empty: fn runs as it is).
using TovakStoreSection = std::function<void(const std::function<void()>&)>;

// A result with an error: the file was written and recording the outcome failed. The stores are
// touched only inside `section`; the caller lets one apply run at a time.
Result<std::optional<TovakApplyResult>> applyTovakProposedDiff(std::string_view taskID,
                                                               const TovakStoreSection& section = {});

// Replaces the save of the apply's outcome (tests inject a failure); empty restores the real one.
using TovakAccessSaver = std::function<Error(const TovakAccessState&)>;
void setTovakApplySaverForTesting(TovakAccessSaver saver);

}  // namespace zv
