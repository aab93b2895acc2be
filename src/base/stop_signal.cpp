/*
 * Keeps a flag and its closing time under one mutex, with a condition variable for the waiters; a
 * thread that sees closed() true therefore also reads the final closedAt().
 */
#include "base/stop_signal.h"

namespace zv {

bool StopSignal::close() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (closed_) return false;
    closed_ = true;
    closedAt_ = Clock::now();
  }
  cv_.notify_all();
  return true;
}

bool StopSignal::closed() const {
  std::lock_guard<std::mutex> lk(mu_);
  return closed_;
}

StopSignal::Clock::time_point StopSignal::closedAt() const {
  std::lock_guard<std::mutex> lk(mu_);
  return closedAt_;
}

bool StopSignal::waitFor(Clock::duration d) const { return waitUntil(Clock::now() + d); }

bool StopSignal::waitUntil(Clock::time_point t) const {
  std::unique_lock<std::mutex> lk(mu_);
  // Returns at once when already closed.
  cv_.wait_until(lk, t, [this] { return closed_; });
  return closed_;
}

}  // namespace zv
