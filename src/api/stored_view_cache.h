#pragma once
// The last stored crawl view, kept for the next request that names the same crawl. Snapshots
// are written once and never rewritten, so a view read earlier answers exactly as a fresh read
// would while its file is unchanged: every request first finds the snapshot again (an invalid
// or missing id fails as a fresh read fails) and compares the file's device, inode, size and
// change times with those of the kept view; a changed or replaced file is read again. One view
// is kept at a time, and it is dropped after a few idle minutes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "api/crawl_view.h"
#include "base/error.h"
#include "storage/file_io.h"

namespace zv {

class StoredViewCache {
 public:
  using Reader = std::function<Result<StoredView>(const std::string& crawlID)>;
  using Locator = std::function<Result<std::string>(const std::string& crawlID)>;  // the file's path

  StoredViewCache(Locator locate, std::chrono::steady_clock::duration idleLimit);
  ~StoredViewCache();
  StoredViewCache(const StoredViewCache&) = delete;
  StoredViewCache& operator=(const StoredViewCache&) = delete;

  Result<StoredView> get(const std::string& crawlID, const Reader& read);
  // Drops the kept view when it has been idle for the limit (also done by the cache's own thread).
  void dropIdle();
  bool holds(const std::string& crawlID) const;

 private:
  struct Entry {
    std::string crawlID;
    std::string path;
    FileIdentity file;
    StoredView view;
    std::chrono::steady_clock::time_point lastUse;
  };

  Locator locate_;
  std::chrono::steady_clock::duration idleLimit_;
  mutable std::mutex mu_;
  std::mutex readMu_;  // one read of a snapshot at a time
  std::optional<Entry> entry_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

// The process-wide cache over the audits folder's history.
StoredViewCache& storedViewCache();

}  // namespace zv
