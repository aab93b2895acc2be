// The crawl-file and history operations bound to the audits folder of the running program.

#include "base/strfmt.h"
#include "state/paths.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"

namespace zv {

// The folder is asked for on every call; nothing here caches it.
std::string auditBaseName(const std::string& baseURL) { return auditBaseNameIn(auditsDir(), baseURL); }
std::string latestCrawlFile() { return latestCrawlFileIn(auditsDir()); }
std::vector<std::string> latestCrawlFiles(int64_t limit) { return latestCrawlFilesIn(auditsDir(), limit); }
// A blank path selects the newest crawl file, so an empty folder gives an error, not an empty
// path.
Result<std::string> safeCrawlFilePath(const std::string& path) { return safeCrawlFilePathIn(auditsDir(), path); }

// Only the folder is set. Each call returns a fresh store by value, so the two functions below
// share no store object.
historyStore defaultHistoryStore() { return historyStore{auditsDir(), nullptr, nullptr, {}}; }

Result<HistorySummary> WriteHistorySnapshot(const CrawlFile& file, const HistorySummary& summary) {
  return defaultHistoryStore().writeSnapshot(file, summary);
}

Result<HistoryListing> ListHistorySummaries() { return defaultHistoryStore().listSummaries(); }

}  // namespace zv
