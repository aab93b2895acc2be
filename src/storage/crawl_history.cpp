/*
 * Keeps two shared summaries, the crawl in progress and the last one written, behind one
 * reader-writer lock. Beginning a crawl fills the active summary; finishing copies it, takes the
 * crawl's rows from the application state, counts them and hands both to the history store. The
 * lock is held just to copy or replace a summary, so readers asking for the current ID don't wait
 * for a snapshot to be written.
 */
#include "storage/crawl_history.h"

#include <mutex>
#include <shared_mutex>

#include "base/step_times.h"
#include "base/utf8.h"
#include "state/version.h"
#include "storage/crawl_file.h"

namespace zv {

namespace {

struct crawlHistoryState {
  std::shared_mutex mu;
  HistorySummary activeSummary;
  HistorySummary lastSummary;
};

crawlHistoryState& historyState() {
  static crawlHistoryState s;
  return s;
}

}  // namespace

HistorySummary beginCrawlHistoryIn(const historyStore& store, const std::string& baseURL) {
  const TimePoint now = Clock::now();
  HistorySummary s;
  s.BaseURL = utf8::trim(baseURL);
  s.Status = "running";
  s.StartedAt = historySummaryTime(now);
  s.Version = kAppVersion;
  Result<std::string> id = store.newCrawlID(s.BaseURL, now);
  // A failed ID doesn't stop the crawl: the summary goes on with an empty CrawlID.
  if (!id.err) s.CrawlID = id.value;
  crawlHistoryState& st = historyState();
  std::unique_lock<std::shared_mutex> lk(st.mu);
  st.activeSummary = s;
  return s;
}

Result<HistorySummary> finishCrawlHistoryIn(const historyStore& store, bool stopped,
                                            std::shared_future<std::vector<IssueRecord>> issues) {
  crawlHistoryState& st = historyState();
  HistorySummary s;
  {
    std::shared_lock<std::shared_mutex> lk(st.mu);
    s = st.activeSummary;
  }
  StepTimes times("history snapshot");
  CrawlFileRows file = currentCrawlRows();
  times.mark("crawl taken from the state");
  file.IssuesPending = std::move(issues);
  // With no summary opened beforehand, the copy is blank, so the address and start time come from
  // the rows just taken.
  if (s.BaseURL.empty()) s.BaseURL = file.BaseURL;
  if (s.StartedAt.empty()) s.StartedAt = file.CreatedAt;
  s.Status = stopped ? "cancelled" : "completed";
  s.FinishedAt = historySummaryTime(Clock::now());
  s.Pages = static_cast<int64_t>(file.Internal.size());
  s.Errors = 0;
  for (size_t i = 0; i < file.Internal.size(); ++i) {
    // Statuses such as 404 and 500 count as errors; 301 doesn't.
    if (file.Internal.page(i).Status >= 400) ++s.Errors;
  }
  s.External = static_cast<int64_t>(file.External.size());
  {
    std::unique_lock<std::shared_mutex> lk(st.mu);
    // Cleared before the write, so an empty crawl or a failed write leaves no crawl marked as
    // running.
    st.activeSummary = HistorySummary{};
  }
  if (file.Internal.empty() && file.External.empty() && file.Links.empty()) return s;

  Result<HistorySummary> written = store.writeSnapshot(file, s);
  // The ID is already taken by a snapshot: drop it and try once more. A second failure, whatever
  // its kind, is returned with the counted summary, and lastSummary keeps its earlier value.
  if (written.err && written.err.is(errSnapshotExists)) {
    s.CrawlID.clear();
    written = store.writeSnapshot(file, s);
  }
  if (written.err) return Result<HistorySummary>(s, written.err);
  std::unique_lock<std::shared_mutex> lk(st.mu);
  st.lastSummary = written.value;
  return written.value;
}

HistorySummary beginCrawlHistory(const std::string& baseURL) {
  return beginCrawlHistoryIn(defaultHistoryStore(), baseURL);
}

Result<HistorySummary> finishCrawlHistory(bool stopped, std::shared_future<std::vector<IssueRecord>> issues) {
  return finishCrawlHistoryIn(defaultHistoryStore(), stopped, std::move(issues));
}

std::string currentCrawlHistoryID() {
  crawlHistoryState& st = historyState();
  std::shared_lock<std::shared_mutex> lk(st.mu);
  return st.activeSummary.CrawlID.empty() ? st.lastSummary.CrawlID : st.activeSummary.CrawlID;
}

}  // namespace zv
