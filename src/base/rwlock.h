#pragma once
// A reader/writer lock that lets a waiting writer in before new readers. The standard shared
// mutex prefers readers here, so a steady stream of readers copying lists could keep the
// crawl's appends waiting for ever. Usable with std::shared_lock and std::unique_lock.

#include <pthread.h>

#include <mutex>
#include <shared_mutex>

namespace zv {

class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t rw_;
};

using ReadLock = std::shared_lock<RWLock>;
using WriteLock = std::unique_lock<RWLock>;

}  // namespace zv
