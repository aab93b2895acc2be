/*
 * Runs headless renders under limits shared by the callers of one controller. A request from
 * renderPageBounded takes the current controller and the current stop signal, waits for a slot,
 * reserves an attempt and calls the renderer while a watcher thread turns a stop into a cancelled
 * context. The result is then sorted into one outcome, which is both stored and returned. The
 * order slot, attempt, browser must stay, since each step relies on the one before it.
 */
#include "crawler/render_controller.h"

#include <condition_variable>
#include <thread>

#include "base/rwlock.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/chromium_renderer.h"
#include "crawler/crawl_services.h"
#include "state/startup.h"
#include "state/state.h"

namespace zv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting request looks at the stop signal.
constexpr milliseconds kStopPoll{20};

// A null renderer stands for the default one; mu guards the pointer, not the renderer's own work.
struct RendererSetting {
  std::mutex mu;
  std::shared_ptr<pageRenderer> renderer;
};

// The function-local static is built on first use, so start-up code in other files can call this
// at any time.
RendererSetting& rendererSetting() {
  static RendererSetting s;
  return s;
}

struct CurrentController {
  RWLock lock;
  std::shared_ptr<renderController> controller;
};

CurrentController& current() {
  static CurrentController c;
  return c;
}

// The renderer is read once here, so a later change of the setting reaches only controllers made
// afterwards.
std::shared_ptr<renderController> freshController() {
  return std::make_shared<renderController>(pageRendererSetting());
}

// Cancels the context as soon as the stop signal fires; ends when the render has returned.
class StopWatcher {
 public:
  // The thread uses this object and ctx by reference, so ctx must be declared before the watcher
  // and outlive it. Without a stop signal no thread is started.
  StopWatcher(const StopView& stop, RenderContext& ctx) {
    if (!stop) return;
    thread_ = std::thread([this, stop, &ctx] {
      std::unique_lock<std::mutex> lk(mu_);
      while (!finished_) {
        // The mutex is released during the wait, so finish() can set the flag at once; the thread
        // then sees it after at most about one 20 ms poll.
        lk.unlock();
        bool fired = stop->waitFor(kStopPoll);
        lk.lock();
        if (fired) {
          ctx.cancel();
          return;
        }
      }
    });
  }
  ~StopWatcher() { finish(); }
  // Can be called twice: after the first join the thread is no longer joinable, so the
  // destructor's call returns at once.
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lk(mu_);
      finished_ = true;
    }
    thread_.join();
  }

 private:
  std::mutex mu_;
  bool finished_ = false;
  std::thread thread_;
};

// Gives the slot back on every way out.
class SlotHold {
 public:
  // Takes no slot itself, so it must be created only after a successful acquire; otherwise the
  // destructor would release one too many.
  explicit SlotHold(std::counting_semaphore<kRenderSlots>& s) : s_(s) {}
  ~SlotHold() { s_.release(); }

 private:
  std::counting_semaphore<kRenderSlots>& s_;
};

}  // namespace

RenderContext::RenderContext(Clock::time_point deadline, std::chrono::nanoseconds timeout)
    : deadline_(deadline), timeout_(timeout) {}

Error RenderContext::err() const {
  if (cancelled()) return Error::New("render cancelled");
  if (expired()) return Error::New("render timeout after " + shortDuration(timeout_));
  return Error();
}

// Whole seconds are tested first, then anything above a second, then whole milliseconds.
// 1,500,000,000 ns gives "1.5s", 250,000,000 ns gives "250ms", 1,500,000 ns gives "1.5ms" and zero
// gives "0s".
std::string shortDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  auto ns = d.count();
  if (ns % 1000000000 == 0) return std::to_string(ns / 1000000000) + "s";
  if (ns >= 1000000000) return strf("%gs", static_cast<double>(ns) / 1e9);
  if (ns % 1000000 == 0) return std::to_string(ns / 1000000) + "ms";
  return strf("%gms", static_cast<double>(ns) / 1e6);
}

const Error& errBrowserNotFound() {
  static const Error e = Error::New("Chromium/Edge not found");
  return e;
}

void setPageRendererSetting(std::shared_ptr<pageRenderer> renderer) {
  std::lock_guard<std::mutex> lk(rendererSetting().mu);
  rendererSetting().renderer = std::move(renderer);
}

std::shared_ptr<pageRenderer> pageRendererSetting() {
  {
    std::lock_guard<std::mutex> lk(rendererSetting().mu);
    if (rendererSetting().renderer) return rendererSetting().renderer;
  }
  return std::make_shared<chromiumPageRenderer>();
}

renderController::renderController(std::shared_ptr<pageRenderer> renderer) : renderer_(std::move(renderer)) {
  if (!renderer_) renderer_ = std::make_shared<chromiumPageRenderer>();
}

// Attempts are never given back, so failed renders use up the budget too. The eighth call returns
// 8 and true, the ninth 0 and false.
std::pair<int64_t, bool> renderController::reserveAttempt() {
  std::lock_guard<std::mutex> lk(mu_);
  if (attempts_ >= kRenderAttemptBudget) return {0, false};
  return {++attempts_, true};
}

RenderOutcome renderController::addOutcome(const std::string& url, const RenderOutcomeReason& reason, bool automatic,
                                           int64_t attempt, const std::string& error,
                                           std::chrono::nanoseconds duration) {
  RenderOutcome o;
  o.URL = url;
  o.Reason = reason;
  o.Automatic = automatic;
  o.Attempt = attempt;
  o.Error = error;
  o.Duration = duration;
  std::lock_guard<std::mutex> lk(mu_);
  outcomes_.push_back(o);
  return o;
}

std::vector<RenderOutcome> renderController::outcomeSnapshot() const {
  std::lock_guard<std::mutex> lk(mu_);
  return outcomes_;
}

ControlledRender renderController::render(const StopView& stop, const std::string& pageURL, bool screenshot,
                                          bool automatic) {
  const auto start = Clock::now();
  ControlledRender out;
  // Used for the endings without success: the DOM and screenshot in out are still empty here,
  // because they are filled only at the very end.
  auto finish = [&](const char* reason, int64_t attempt, const std::string& error) {
    out.outcome = addOutcome(pageURL, reason, automatic, attempt, error, Clock::now() - start);
    return out;
  };

  if (stopRequested(stop)) return finish("stopped", 0, "crawl stopped before render");
  if (stop) {
    // Waiting in short steps lets a request leave on a stop even while both slots stay busy.
    while (!slots_.try_acquire_for(kStopPoll)) {
      if (stop->closed()) return finish("stopped", 0, "crawl stopped while waiting to render");
    }
  } else {
    slots_.acquire();
  }
  SlotHold hold(slots_);
  // The stop may have come just as the slot became free; testing before the reservation keeps such
  // a request from using an attempt.
  if (stopRequested(stop)) return finish("stopped", 0, "crawl stopped before render");

  auto [attempt, ok] = reserveAttempt();
  if (!ok) return finish("skipped_budget", 0, "render attempt budget exhausted");

  // The 12 seconds start only now, while the recorded duration counts from the start of the call:
  // 5 s of waiting and 3 s of rendering are stored as 8 s.
  RenderContext ctx(Clock::now() + kRenderTimeout, kRenderTimeout);
  RenderedPage page;
  {
    StopWatcher watcher(stop, ctx);
    // An exception becomes an ordinary error, so the request still ends in a recorded outcome.
    try {
      page = renderer_->Render(ctx, pageURL, screenshot);
    } catch (const std::exception& e) {
      page = RenderedPage{"", "", Error::New(e.what())};
    } catch (...) {
      page = RenderedPage{"", "", Error::New("render failed")};
    }
    watcher.finish();
  }

  // Tested before the renderer's error, because a stop cancels the context and may itself cause
  // that error.
  if (stopRequested(stop)) return finish("stopped", attempt, "crawl stopped during render");
  // Must come before the general error case, which would otherwise report a missing browser as
  // "error".
  if (page.err && page.err.is(errBrowserNotFound())) return finish("unavailable", attempt, page.err.text());
  if (page.err) return finish("error", attempt, page.err.text());
  // A page delivered without an error but after the deadline is still counted as a timeout.
  if (ctx.expired()) return finish("error", attempt, "render timeout after " + shortDuration(kRenderTimeout));
  // Exactly 2,097,152 bytes are accepted; one byte more is an error, and the DOM is dropped rather
  // than cut.
  if (page.dom.size() > kMaxRenderedDOMBytes)
    return finish("error", attempt, strf("rendered DOM exceeds %zu bytes", kMaxRenderedDOMBytes));
  if (utf8::isBlank(page.dom)) return finish("error", attempt, "rendered DOM is empty");
  out.dom = std::move(page.dom);
  out.screenshot = std::move(page.screenshot);
  out.outcome = addOutcome(pageURL, "success", automatic, attempt, "", Clock::now() - start);
  return out;
}

std::shared_ptr<renderController> currentRenderController() {
  CurrentController& c = current();
  {
    ReadLock lk(c.lock);
    if (c.controller) return c.controller;
  }
  WriteLock lk(c.lock);
  // Tested again because another thread may have made the controller between the two locks.
  if (!c.controller) c.controller = freshController();
  return c.controller;
}

void resetRenderController() {
  // Built before the write lock is taken, to keep the lock short. Renders already running hold the
  // old controller and record their outcomes there.
  auto fresh = freshController();
  CurrentController& c = current();
  WriteLock lk(c.lock);
  c.controller = std::move(fresh);
}

ControlledRender renderPageBounded(const std::string& pageURL, bool screenshot, bool automatic) {
  // This shared pointer keeps the controller alive if a reset replaces it during the render.
  std::shared_ptr<renderController> controller = currentRenderController();
  return controller->render(appState().currentStopChannel(), pageURL, screenshot, automatic);
}

std::vector<RenderOutcome> renderOutcomeSnapshot() { return currentRenderController()->outcomeSnapshot(); }

void installRenderServices() {
  registerStartupTable(StartupTable::FirstRenderController, [] { resetRenderController(); });
  crawlServices().resetRenderController = [] { resetRenderController(); };
  crawlServices().renderOutcomeSnapshot = [] { return renderOutcomeSnapshot(); };
}

}  // namespace zv
