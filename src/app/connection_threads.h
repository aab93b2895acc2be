#pragma once
// The harness's connection scheduler: every connection whose request head has come whole (see
// head_gate.h) is served on a thread of its own, so that an open event stream or a client that
// is slow to send its body holds only its own connection, never the others'. At most `limit`
// connections are served at once; later ones wait in arrival order until one ends (the
// server's read time-out ends stalled ones within seconds).

#include <httplib.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zv::harness {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (shutdown_) return;
    if (running_ >= limit_) {
      waiting_.push_back(std::move(fn));
      return;
    }
    launch(std::move(fn));
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    shutdown_ = true;
    waiting_.clear();
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  // A connection thread only parses requests and moves bytes; the handlers run elsewhere.
  static constexpr size_t kStackBytes = 512 * 1024;

  struct Start {
    ConnectionThreads* self;
    std::function<void()> fn;
  };

  // Called with mu_ held.
  void launch(std::function<void()> fn) {
    auto* start = new Start{this, std::move(fn)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &ConnectionThreads::run, start) != 0) {
      // No thread to be had: the connection waits for one that ends.
      waiting_.push_front(std::move(start->fn));
      delete start;
    } else {
      ++running_;
    }
    pthread_attr_destroy(&attr);
  }

  static void* run(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    ConnectionThreads* self = start->self;
    std::function<void()> fn = std::move(start->fn);
    for (;;) {
      fn();
      std::lock_guard<std::mutex> lock(self->mu_);
      if (self->waiting_.empty() || self->shutdown_) {
        --self->running_;
        self->idle_.notify_all();
        return nullptr;
      }
      fn = std::move(self->waiting_.front());
      self->waiting_.pop_front();
    }
  }

  const size_t limit_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> waiting_;
  size_t running_ = 0;
  bool shutdown_ = false;
};

}  // namespace zv::harness
