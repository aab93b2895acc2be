#include "base/helper_pool.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zv::detail {

class HelperPool {
 public:
  static HelperPool& instance() {
    // Never destroyed: the helpers wait for work until the process ends.
    static HelperPool* pool = new HelperPool();
    return *pool;
  }

  void start(HelperRuns& runs, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> lk(mu_);
    runs.unstarted_ = count;
    waiting_.push_back(&runs);
    unstarted_ += count;
    // Two calls at once (a crawl's issue library is built beside its snapshot) each have as
    // many helpers as a call had threads of its own.
    const size_t most = 2 * parallelHelpers();
    while (idle_ < unstarted_ && threads_ < most) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        break;  // the runs wait for the helpers there are, or are taken back
      }
      ++threads_;
      ++idle_;
    }
    wake_.notify_all();
  }

  void join(HelperRuns& runs) {
    std::unique_lock<std::mutex> lk(mu_);
    if (runs.unstarted_ > 0) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &runs));
      unstarted_ -= runs.unstarted_;
      runs.unstarted_ = 0;
    }
    runs.finished_.wait(lk, [&] { return runs.running_ == 0; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      wake_.wait(lk, [&] { return !waiting_.empty(); });
      HelperRuns& runs = *waiting_.front();
      if (--runs.unstarted_ == 0) waiting_.pop_front();
      --unstarted_;
      --idle_;
      ++runs.running_;
      lk.unlock();
      runs.invoke_(runs.work_);
      lk.lock();
      ++idle_;
      if (--runs.running_ == 0) runs.finished_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<HelperRuns*> waiting_;  // calls with runs not yet started, oldest first
  size_t unstarted_ = 0;             // their runs in all
  size_t threads_ = 0;
  size_t idle_ = 0;                  // helpers waiting for a run
};

void HelperRuns::start(size_t runs) { HelperPool::instance().start(*this, runs); }

void HelperRuns::join() {
  if (joined_) return;
  joined_ = true;
  HelperPool::instance().join(*this);
}

}  // namespace zv::detail
