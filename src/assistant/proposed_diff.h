#pragma once
// The one proposed change of the access store: built from the service's suggestion and the
// selected file, recorded failures, approval and clearing. Callers hold the assistant's mutex.

#include <optional>
#include <string_view>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

// The draft diff for the suggestion of the response against the selected file; nothing (and
// no error) when the response suggests no change; the refusal otherwise.
Result<std::optional<TovakProposedDiff>> buildStoredTovakProposedDiff(std::string_view taskID,
                                                                       const TovakServiceResponse& response,
                                                                       const std::optional<TovakFilePreview>& selected);
// Builds the diff against the store's selected file and stores it in place of the previous
// one, removing the last apply result. A refusal leaves the store unchanged.
Error storeTovakProposedDiff(std::string_view taskID, const TovakServiceResponse& response);
// Records a failure on the stored diff (when there is one) and saves the store.
Error setTovakProposedDiffError(std::string_view taskID, std::string_view message);
// Marks the stored diff approved; refuses when there is none or it belongs to another task.
Result<TovakProposedDiff> approveTovakProposedDiff(std::string_view taskID);
// Removes the stored diff.
Error clearTovakProposedDiff();

}  // namespace zv
