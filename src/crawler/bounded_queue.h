#pragma once
// A bounded first-in-first-out queue shared between tasks of a crawl. Producers may wait for
// room or only try; consumers wait for an item, the close of the queue or the end of a time
// limit. Closing wakes everybody; items already queued can still be taken after the close.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zv {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Adds the item unless the queue is full or closed.
  bool tryPush(T item) {
    std::lock_guard<std::mutex> lk(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // Waits for room; false when the queue was closed first (the item is dropped).
  bool push(T item) {
    std::unique_lock<std::mutex> lk(mu_);
    notFull_.wait(lk, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // Waits up to `wait` for an item. Empty result: nothing yet (or closed and drained; see closed()).
  std::optional<T> popFor(std::chrono::steady_clock::duration wait) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!notEmpty_.wait_for(lk, wait, [&] { return closed_ || !items_.empty(); })) return std::nullopt;
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  // Waits up to `wait` for an item, then moves every queued item to the end of `out`, in order,
  // under one lock (a consumer of many small producers takes their items without competing for
  // the lock once per item). False when nothing was taken (nothing yet, or closed and drained).
  template <class Out>
  bool popAllFor(std::chrono::steady_clock::duration wait, Out& out) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!notEmpty_.wait_for(lk, wait, [&] { return closed_ || !items_.empty(); })) return false;
    if (items_.empty()) return false;
    for (T& item : items_) out.push_back(std::move(item));
    items_.clear();
    notFull_.notify_all();
    return true;
  }

  void close() {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  // Closed and nothing left to take.
  bool drained() const {
    std::lock_guard<std::mutex> lk(mu_);
    return closed_ && items_.empty();
  }

  bool closed() const {
    std::lock_guard<std::mutex> lk(mu_);
    return closed_;
  }

  bool full() const {
    std::lock_guard<std::mutex> lk(mu_);
    return items_.size() >= capacity_;
  }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace zv
