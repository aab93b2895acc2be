#pragma once
// A stop signal: a one-shot signal that any number of tasks can poll or wait on.
// Closing it wakes every waiter at once; it can never be reopened and a second close does
// nothing. The moment of the close is kept, so that transports can cancel requests a fixed
// time after the stop without a timer thread of their own.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zv {

class StopSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Closes the signal; true when this call closed it, false when it was closed already.
  bool close();
  // True once the signal is closed.
  bool closed() const;
  // The moment of the close; only meaningful when closed() is true.
  Clock::time_point closedAt() const;
  // Waits until the signal is closed or the duration has passed; true when closed.
  bool waitFor(Clock::duration d) const;
  // Waits until the signal is closed or the moment has come; true when closed.
  bool waitUntil(Clock::time_point t) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
  Clock::time_point closedAt_{};
};

// The read-only view that the stopped work holds (options, workers, transports). May be empty
// (no stop).
using StopView = std::shared_ptr<const StopSignal>;

// True when the view holds a closed signal.
inline bool stopRequested(const StopView& s) { return s && s->closed(); }

}  // namespace zv
