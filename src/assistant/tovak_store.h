#pragma once
// The assistant's two stores in the per-user configuration folder, both sealed local files:
// "tovak_tasks.json" (fix tasks and the conversation) and "tovak_access.json" (access profiles
// with their credentials, the selected file, the proposed diff and the last apply). Nothing is
// cached: every caller loads, changes and saves, holding the assistant's mutex around it.

#include <string>
#include <string_view>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

std::string tovakStorePath();
std::string tovakAccessStorePath();

// A missing file or blank content is an empty store. A read, open or decoding failure gives the
// empty store and that error; the store must then not be written back. A legacy plain file is
// saved again sealed at once (a failure of that save is ignored).
Result<TovakState> loadTovakState();
Error saveTovakState(const TovakState& state);
// As loadTovakState, then every record is normalised and the active id and the records tied to
// a profile are repaired.
Result<TovakAccessState> loadTovakAccessState();
Error saveTovakAccessState(const TovakAccessState& state);

// prefix + "_" + the Unix time in nanoseconds, strictly increasing within the process.
std::string newTovakID(std::string_view prefix);

// The local time now, RFC 3339 with offset and whole seconds.
std::string tovakNow();

TovakAccessProfile normalizeTovakAccessProfile(TovakAccessProfile p);
std::optional<TovakFilePreview> normalizeTovakFilePreview(std::optional<TovakFilePreview> p);
std::optional<TovakProposedDiff> normalizeTovakProposedDiff(std::optional<TovakProposedDiff> d);
std::optional<TovakApplyResult> normalizeTovakApplyResult(std::optional<TovakApplyResult> r);

}  // namespace zv
