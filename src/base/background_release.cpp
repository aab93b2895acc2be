/*
 * Hands callables to a single worker thread, started by the first add and fed through a queue
 * under mu_. queued_ and finished_ count them in and out, which is how wait knows its target is
 * reached; the static Releaser's destructor lets the queue drain and joins.
 */
#include "base/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zv {

namespace {

class Releaser {
 public:
  ~Releaser() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void add(std::function<void()> release) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!thread_.joinable() && !closing_) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
      }
      if (thread_.joinable()) {
        queue_.push_back(std::move(release));
        ++queued_;
        wake_.notify_all();
        return;
      }
    }
    runOne(release);
  }

  void wait() {
    std::unique_lock<std::mutex> lk(mu_);
    // Fixed on entry, so later adds do not prolong the wait: with 5 queued and 3 finished it
    // returns at 5, even if a sixth has arrived.
    const unsigned long long target = queued_;
    done_.wait(lk, [&] { return finished_ >= target; });
  }

 private:
  static void runOne(std::function<void()>& release) noexcept {
    try {
      release();
    } catch (...) {
    }
    // Emptied here so that the captures are destroyed outside mu_ and before run() counts this
    // release as finished.
    release = nullptr;
  }

  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      wake_.wait(lk, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing with nothing left
      std::function<void()> release = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      runOne(release);
      lk.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<std::function<void()>> queue_;
  unsigned long long queued_ = 0, finished_ = 0;
  bool closing_ = false;
  std::thread thread_;
};

Releaser& releaser() {
  static Releaser r;
  return r;
}

}  // namespace

void releaseInBackground(std::function<void()> release) { releaser().add(std::move(release)); }

void waitForBackgroundReleases() { releaser().wait(); }

}  // namespace zv
