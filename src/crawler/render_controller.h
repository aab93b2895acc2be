#pragma once
// The per-crawl render controller: every headless render of a crawl goes through it. At most
// two renders run at once and at most eight browser runs are made per crawl; the crawl's stop
// signal is watched while a request waits and while the browser runs; every request ends in
// exactly one recorded outcome, which the crawl diagnostics count.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/stop_signal.h"
#include "crawler/render_outcome.h"

namespace zv {

inline constexpr int kRenderSlots = 2;
inline constexpr int kRenderAttemptBudget = 8;
inline constexpr std::chrono::seconds kRenderTimeout{12};
inline constexpr size_t kMaxRenderedDOMBytes = 2097152;

// The deadline and cancellation of one render. The renderer ends its browser once done().
class RenderContext {
 public:
  using Clock = std::chrono::steady_clock;
  RenderContext(Clock::time_point deadline, std::chrono::nanoseconds timeout);

  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }
  bool expired() const { return Clock::now() >= deadline_; }
  bool done() const { return cancelled() || expired(); }
  // Why the context ended (cancellation first): "render cancelled" or "render timeout after
  // 12s"; no error while it runs.
  Error err() const;

 private:
  Clock::time_point deadline_;
  std::chrono::nanoseconds timeout_;
  std::atomic<bool> cancelled_{false};
};

// A duration in the short form used in texts: "12s", "1.5s", "250ms".
std::string shortDuration(std::chrono::nanoseconds d);

// What a renderer gives back: the DOM text, the screenshot path ("" when none) and an error.
struct RenderedPage {
  std::string dom;
  std::string screenshot;
  Error err;
};

// The renderer interface.
class pageRenderer {
 public:
  virtual ~pageRenderer() = default;
  virtual RenderedPage Render(RenderContext& ctx, const std::string& pageURL, bool screenshot) = 0;
};

// "Chromium/Edge not found": the one error a missing browser gives, recognised when wrapped.
const Error& errBrowserNotFound();

// The process-wide renderer setting: the renderer the next controller takes. Empty (the
// default) means the headless-browser renderer.
void setPageRendererSetting(std::shared_ptr<pageRenderer> renderer);
std::shared_ptr<pageRenderer> pageRendererSetting();

// What one controlled render gives: the DOM and screenshot path (both empty unless the outcome
// is "success") and the outcome.
struct ControlledRender {
  std::string dom;
  std::string screenshot;
  RenderOutcome outcome;
};

class renderController {
 public:
  explicit renderController(std::shared_ptr<pageRenderer> renderer);

  ControlledRender render(const StopView& stop, const std::string& pageURL, bool screenshot, bool automatic);
  // The next attempt number, or false once the budget of eight is used up.
  std::pair<int64_t, bool> reserveAttempt();
  RenderOutcome addOutcome(const std::string& url, const RenderOutcomeReason& reason, bool automatic,
                           int64_t attempt, const std::string& error, std::chrono::nanoseconds duration);
  std::vector<RenderOutcome> outcomeSnapshot() const;

 private:
  std::shared_ptr<pageRenderer> renderer_;
  std::counting_semaphore<kRenderSlots> slots_{kRenderSlots};
  mutable std::mutex mu_;
  int64_t attempts_ = 0;
  std::vector<RenderOutcome> outcomes_;
};

// The current controller: made at start (or on first use), replaced at every crawl start.
std::shared_ptr<renderController> currentRenderController();
void resetRenderController();
// Renders on the current controller under the current crawl's stop signal.
ControlledRender renderPageBounded(const std::string& pageURL, bool screenshot, bool automatic);
std::vector<RenderOutcome> renderOutcomeSnapshot();

// The program's and the harness's start-up: the first controller as the start-up table, and
// the crawl's render entries (fresh controller per crawl, the outcome list).
void installRenderServices();

}  // namespace zv
