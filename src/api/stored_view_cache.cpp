#include "api/stored_view_cache.h"

#include <vector>

#include "storage/file_io.h"
#include "storage/history_store.h"

namespace zv {

StoredViewCache::StoredViewCache(Locator locate, std::chrono::steady_clock::duration idleLimit)
    : locate_(std::move(locate)), idleLimit_(idleLimit) {
  sweeper_ = std::thread([this] {
    std::unique_lock lk(mu_);
    while (!stopping_) {
      wake_.wait_for(lk, idleLimit_ / 4 + std::chrono::milliseconds(1));
      if (stopping_) break;
      if (entry_ && std::chrono::steady_clock::now() - entry_->lastUse >= idleLimit_) {
        std::optional<Entry> old;
        old.swap(entry_);
        lk.unlock();
        old.reset();  // freed outside the lock
        lk.lock();
      }
    }
  });
}

StoredViewCache::~StoredViewCache() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

void StoredViewCache::dropIdle() {
  std::optional<Entry> old;
  {
    std::lock_guard lk(mu_);
    if (entry_ && std::chrono::steady_clock::now() - entry_->lastUse >= idleLimit_) old.swap(entry_);
  }
}

bool StoredViewCache::holds(const std::string& crawlID) const {
  std::lock_guard lk(mu_);
  return entry_ && entry_->crawlID == crawlID;
}

Result<StoredView> StoredViewCache::get(const std::string& crawlID, const Reader& read) {
  // Finding the file first gives every request the errors of a fresh read (an invalid id, a
  // missing snapshot, a symbolic link) and the file to compare.
  Result<std::string> path = locate_(crawlID);
  if (path.err) return read(crawlID);
  FileIdentity before;
  const bool known = regularFileIdentity(path.value, before);
  auto kept = [&]() -> std::optional<StoredView> {
    std::lock_guard lk(mu_);
    if (known && entry_ && entry_->crawlID == crawlID && entry_->path == path.value && entry_->file == before) {
      entry_->lastUse = std::chrono::steady_clock::now();
      return entry_->view;
    }
    return std::nullopt;
  };
  if (auto v = kept()) return std::move(*v);

  std::lock_guard readLock(readMu_);
  if (auto v = kept()) return std::move(*v);  // read by the request before this one
  Result<StoredView> fresh = read(crawlID);
  if (fresh.err) return fresh;
  FileIdentity after;
  std::optional<Entry> old;
  {
    std::lock_guard lk(mu_);
    old.swap(entry_);
    if (known && regularFileIdentity(path.value, after) && after == before) {
      entry_ = Entry{crawlID, path.value, before, fresh.value, std::chrono::steady_clock::now()};
    }
  }
  wake_.notify_all();
  return fresh;
}

// The snapshot file of a crawl id found by its name alone (reading nothing of it): the checks of
// the history store's own look-up, which a fresh read repeats with its exact errors.
Result<std::string> findSnapshotFile(const std::string& dir, const std::string& crawlID) {
  if (Error e = validateHistoryCrawlID(crawlID)) return e;
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  if (names.err) return names.err;
  std::string match;
  for (const std::string& name : names.value) {
    if (!isHistorySnapshotName(name) || historyCrawlIDFromFileName(name) != crawlID) continue;
    if (!match.empty()) return Error::New("ambiguous");
    match = name;
  }
  if (match.empty()) return Error::New("not found");
  return dir + "/" + match;
}

StoredViewCache& storedViewCache() {
  static StoredViewCache cache(
      [](const std::string& crawlID) { return findSnapshotFile(defaultHistoryStore().dir, crawlID); },
      std::chrono::minutes(3));
  return cache;
}

}  // namespace zv
