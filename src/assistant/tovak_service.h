#pragma once
// The client of the assistant service: POST <service base>/api/tovak/chat with the user's
// message, the recent conversation of the task and a copy of the task decorated with what the
// assistant knows locally (a summary of the site's active access profile without its
// credentials and, when asked for, the selected file); the reply folded back into the task.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

// Gives the https origin of the service server for each call.
using TovakServiceBase = std::function<std::string()>;

inline constexpr size_t kTovakServiceMessages = 20;
inline constexpr size_t kTovakSummaryTreeEntries = 600;
inline constexpr int64_t kTovakServiceReplyLimit = 2 * 1024 * 1024;
inline constexpr const char* kTovakSecretNotice = "stored locally, not sent to AI";

// The 11-key summary of the access profile the state answer shows as active for the open
// audit; nothing when the store cannot be read or the site has no profile.
std::optional<nlohmann::json> activeTovakAccessSummary();

// Copies of the task whose evidence also holds "local_access" / "selected_file" when there is
// one to add. The selected file goes only when it was read through the profile that the state
// answer shows as active for the open audit.
TovakTask decorateTovakTaskWithAccess(const TovakTask& task);
TovakTask decorateTovakTaskWithSelectedFile(const TovakTask& task);

// The request body: keys in byte order; of the messages handed in only the task's own, the
// last 20 of them; `messages` null when no list is handed in.
std::string buildTovakServiceRequestBody(std::string_view message,
                                         const std::optional<std::vector<TovakMessage>>& messages,
                                         const TovakTask& decoratedTask);

// Sends one request to the service. The response is meaningful without error, and with the
// error of a 2xx answer whose `ok` is false.
Result<TovakServiceResponse> requestTovakServiceWithOptions(std::string_view message,
                                                            const std::optional<std::vector<TovakMessage>>& messages,
                                                            bool includeSelectedFile, const TovakTask& task,
                                                            const TovakServiceBase& serviceBase);

// The reply's plan, checks and labels put into the task; updated_at set to now.
TovakTask applyTovakServiceResponse(TovakTask task, const TovakServiceResponse& response);

}  // namespace zv
