#pragma once
// The outcome of one headless render request, as the render controller records it.

#include <chrono>
#include <cstdint>
#include <string>

namespace zv {

// "success", "stopped", "unavailable", "error" or "skipped_budget".
using RenderOutcomeReason = std::string;

struct RenderOutcome {
  std::string URL;
  RenderOutcomeReason Reason;
  bool Automatic = false;  // asked for by the app-shell detection, not by the settings
  int64_t Attempt = 0;     // browser run 1 to 8; 0 when no run was reserved
  std::string Error;       // empty on success
  std::chrono::nanoseconds Duration{0};
};

}  // namespace zv
