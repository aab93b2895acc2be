#pragma once
// Running independent pieces of one operation at the same time on the calling thread and a few
// helpers (loading and saving large crawls, a crawl's last steps), which the process keeps from
// call to call (see helper_pool.h). The first exception a piece throws is rethrown on the calling
// thread after every piece has finished, so no exception escapes a thread.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/helper_pool.h"

namespace zv {

namespace detail {
class FirstException {
 public:
  template <class F>
  void run(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lk(mu_);
      if (!first_) first_ = std::current_exception();
    }
  }
  void rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mu_;
  std::exception_ptr first_;
};

}  // namespace detail

// Runs every task, each on its own thread but the first, which runs on the calling thread.
inline void runConcurrently(const std::vector<std::function<void()>>& tasks) {
  detail::FirstException failure;
  std::vector<std::thread> threads;
  threads.reserve(tasks.size());
  std::vector<size_t> unstarted;  // tasks no thread could be started for
  for (size_t i = 1; i < tasks.size(); ++i) {
    try {
      threads.emplace_back([&, i] { failure.run(tasks[i]); });
    } catch (const std::system_error&) {
      unstarted.push_back(i);
    }
  }
  if (!tasks.empty()) failure.run(tasks[0]);
  for (size_t i : unstarted) failure.run(tasks[i]);
  for (auto& t : threads) t.join();
  failure.rethrow();
}

// fn(begin, end) over consecutive ranges of [0, n) of about `grain` items, taken in turn by
// the calling thread and up to parallelHelpers() others.
template <class F>
void parallelRanges(size_t n, size_t grain, F&& fn) {
  grain = std::max<size_t>(grain, 1);
  const size_t ranges = (n + grain - 1) / grain;
  const size_t helpers = std::min(parallelHelpers(), ranges > 0 ? ranges - 1 : 0);
  std::atomic<size_t> next{0};
  detail::FirstException failure;
  auto work = [&] {
    failure.run([&] {
      for (size_t r; (r = next.fetch_add(1)) < ranges;) fn(r * grain, std::min(n, (r + 1) * grain));
    });
  };
  detail::HelperRuns runs(helpers, work);
  work();
  runs.join();
  failure.rethrow();
}

// Pieces [0, pieces) made on up to `threads` threads, the calling one among them (0: the calling
// one and parallelHelpers() others), and consumed in order, one at a time, on those threads:
// the thread that makes the piece whose turn it is consumes it, then every following piece that
// is already made, while the other threads go on making theirs. A consumer that writes what it
// is given (into a file) then spreads the writing over the threads, mostly copying from the
// caches of the thread that made the piece, and no thread waits for its turn with a piece in
// hand: at most two pieces per thread are in flight. With one thread everything runs here,
// piece after piece. The first exception of make or consume stops the making of further pieces
// and is rethrown here once every thread has finished.
template <class Piece, class Make, class Consume>
void parallelPiecesConsumedInTurn(size_t pieces, size_t threads, Make&& make, Consume&& consume) {
  if (threads == 0) threads = parallelHelpers() + 1;
  const size_t helpers = std::min(threads - 1, pieces > 0 ? pieces - 1 : 0);
  if (helpers == 0) {
    for (size_t i = 0; i < pieces; ++i) consume(i, make(i));
    return;
  }
  // The pieces in flight lie within [turn, turn + window): a made piece waits in its slot until
  // its turn, and a thread takes a new piece only while the window has room.
  const size_t window = 2 * (helpers + 1);
  std::mutex mu;
  std::condition_variable roomMade;  // the turn moved on
  std::vector<Piece> slots(window);
  std::vector<bool> ready(window, false);
  size_t turn = 0;      // the piece to consume next
  size_t next = 0;      // the next piece to make
  bool consuming = false;
  bool stop = false;
  detail::FirstException failure;
  auto stopAll = [&] {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    roomMade.notify_all();
  };
  auto work = [&] {
    failure.run([&] {
      for (;;) {
        size_t i;
        {
          std::unique_lock<std::mutex> lk(mu);
          roomMade.wait(lk, [&] { return stop || next >= pieces || next < turn + window; });
          if (stop || next >= pieces) return;
          i = next++;
        }
        Piece made;
        try {
          made = make(i);
        } catch (...) {
          stopAll();
          throw;
        }
        std::unique_lock<std::mutex> lk(mu);
        if (stop) return;
        slots[i % window] = std::move(made);
        ready[i % window] = true;
        // Whoever is consuming takes this piece too when its turn comes; else, when its turn has
        // come, this thread consumes it and whatever follows it already made.
        if (consuming) continue;
        consuming = true;
        while (!stop && ready[turn % window]) {
          const size_t at = turn;
          Piece piece = std::move(slots[at % window]);
          ready[at % window] = false;
          lk.unlock();
          try {
            consume(at, std::move(piece));
          } catch (...) {
            stopAll();
            throw;
          }
          lk.lock();
          ++turn;
          // One slot is free: one waiting thread can take a piece, unless none is left to take,
          // when every waiting thread is to end.
          if (next < pieces) {
            roomMade.notify_one();
          } else {
            roomMade.notify_all();
          }
        }
        consuming = false;
      }
    });
  };
  detail::HelperRuns runs(helpers, work);
  work();
  runs.join();
  failure.rethrow();
}

}  // namespace zv
