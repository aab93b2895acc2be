#pragma once
// The threads that help the process's parallel calls (see parallel.h), kept from call to call.
//
// A crawl's last steps make one parallel call after another, a few milliseconds each; a thread
// started for each call and ended after it cost about a millisecond a call on the calling
// thread, and each new thread met cold caches and allocator state. The helpers are started
// when first wanted and then wait for the next call.
//
// A call asks for a number of runs of one function. Each run starts when a helper is free; the
// call's own thread works alongside, and join() takes back the runs no helper has started by
// then (the work they would do is done already, see parallelRanges) and waits for the rest.
// A helper's run may itself make parallel calls: the runs it asks for are taken by the helpers
// that are free, or by none, and never wait for a helper that is busy.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <thread>

namespace zv {

// The processors this process may count on, read from the system once: the reading opens and
// parses a system file, which costs more than many of the calls that ask (one per page parsed).
inline unsigned processorCount() {
  static const unsigned n = std::thread::hardware_concurrency();
  return n;
}

// Threads a call may use besides the calling one.
inline size_t parallelHelpers() {
  unsigned n = processorCount();
  return n > 1 ? std::min<size_t>(n - 1, 7) : 0;
}

namespace detail {

class HelperRuns {
 public:
  // `runs` runs of work(), which must outlive join(). work must not throw.
  template <class F>
  HelperRuns(size_t runs, const F& work)
      : invoke_([](const void* f) { (*static_cast<const F*>(f))(); }), work_(&work) {
    start(runs);
  }
  ~HelperRuns() { join(); }
  HelperRuns(const HelperRuns&) = delete;
  HelperRuns& operator=(const HelperRuns&) = delete;

  // Takes back the runs not yet started and waits until the started ones have returned.
  void join();

 private:
  friend class HelperPool;
  void start(size_t runs);

  void (*invoke_)(const void*);
  const void* work_;
  // Guarded by the pool's lock.
  size_t unstarted_ = 0;
  size_t running_ = 0;
  bool joined_ = false;
  std::condition_variable finished_;
};

}  // namespace detail
}  // namespace zv
