#pragma once
// The crawl pacer shared by all page workers of a crawl: it spaces the starts of page
// requests by the crawl delay, across all workers together, in the order they asked.

#include <chrono>
#include <mutex>

#include "base/stop_signal.h"

namespace zv {

class CrawlPacer {
 public:
  explicit CrawlPacer(std::chrono::milliseconds delay) : delay_(delay) {}

  // True when the caller may start its request; false when the stop signal ended the wait
  // (the slot stays taken). Without a delay it answers at once.
  bool Wait(const StopView& stop);

 private:
  std::mutex mu_;  // guards next_ only; nobody waits while holding it
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point next_{};
};

// Wait of a pacer that may be absent (no pacing).
bool pacerWait(CrawlPacer* pacer, const StopView& stop);

}  // namespace zv
