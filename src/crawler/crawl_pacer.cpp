/*
 * Books a start time for each caller under the lock and sleeps outside it, so other workers can
 * book meanwhile.
 */
#include "crawler/crawl_pacer.h"

#include <thread>

namespace zv {

bool CrawlPacer::Wait(const StopView& stop) {
  if (delay_.count() <= 0) return !stopRequested(stop);
  std::chrono::steady_clock::time_point slot;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto now = std::chrono::steady_clock::now();
    // A slot already past moves up to now, so idle time is not saved up for a burst.
    slot = next_ < now ? now : next_;
    next_ = slot + delay_;
  }
  if (slot > std::chrono::steady_clock::now()) {
    if (stop) {
      if (stop->waitUntil(slot)) return false;
    } else {
      std::this_thread::sleep_until(slot);
    }
  }
  return true;
}

bool pacerWait(CrawlPacer* pacer, const StopView& stop) {
  if (!pacer) return !stopRequested(stop);
  return pacer->Wait(stop);
}

}  // namespace zv
