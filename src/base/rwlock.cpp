/*
 * Wraps one pthread read-write lock in the method names that std::shared_lock and std::unique_lock
 * call.
 */
#include "base/rwlock.h"

namespace zv {

RWLock::RWLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // With this kind a thread must not take the shared lock twice: a writer waiting in between would
  // block it for ever.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&rw_, &attr);
  pthread_rwlockattr_destroy(&attr);
}

RWLock::~RWLock() { pthread_rwlock_destroy(&rw_); }

void RWLock::lock() { pthread_rwlock_wrlock(&rw_); }
bool RWLock::try_lock() { return pthread_rwlock_trywrlock(&rw_) == 0; }
void RWLock::unlock() { pthread_rwlock_unlock(&rw_); }
void RWLock::lock_shared() { pthread_rwlock_rdlock(&rw_); }
bool RWLock::try_lock_shared() { return pthread_rwlock_tryrdlock(&rw_) == 0; }
void RWLock::unlock_shared() { pthread_rwlock_unlock(&rw_); }

}  // namespace zv
