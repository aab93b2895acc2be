#pragma once
// The application state: the one process-wide store of the current crawl (page rows, error
// rows, outside-link rows, duplicate tables, link records, the four diagnostic tables, the issue
// library), the latest comparison, the crawl's running flag and stop signal, its base URL and
// settings, the last audit report, the site information, and the progress, done state, log and
// event clients. Readers take copies under the read lock; writers append to a list or replace a
// whole list under the write lock.
//
// Lock order: the inlink registry's lock may be taken while the state's lock is held, never the
// reverse; the event-client mutex is only taken after the state's lock is released.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/chunked_list.h"
#include "base/parallel.h"
#include "base/rwlock.h"
#include "base/stop_signal.h"
#include "state/events.h"
#include "state/link_list.h"
#include "state/page_rows.h"
#include "state/types.h"

namespace zv {

// Target URL -> the source URLs recorded for it, one entry per Add (repeats kept). Keys and
// values are compared as exact strings; a URL's inlink count is the length of its list.
class InlinkRegistry {
 public:
  InlinkRegistry() = default;
  InlinkRegistry(const InlinkRegistry&) = delete;
  InlinkRegistry& operator=(const InlinkRegistry&) = delete;

  void Add(const std::string& source, const std::string& target);
  // Add(source, t) for each t of targets, in order, under one lock.
  void AddAll(const std::string& source, const std::vector<std::string>& targets);
  int64_t Count(const std::string& url) const;
  void Clear();
  // Takes over the entries of `prepared` (filled beforehand, away from any reader); `prepared`
  // is left with the entries this registry had, to be freed by its owner.
  void replaceWith(InlinkRegistry& prepared);
  // Changes with every Add, Clear and replaceWith.
  uint64_t generation() const { return generation_.load(); }
  // The sources recorded for a URL, in the order added.
  std::vector<std::string> Sources(const std::string& url) const;

  // sink(i, Count(urlAt(i))) for i in [0, n), once each, taking the read lock once per batch of
  // URLs so that a long count never keeps Add waiting for long. A long list (a crawl's rows) is
  // counted on several threads, each looking up ranges of it: urlAt and sink are then called
  // from them at once, for different i.
  template <class UrlAt, class Sink>
  void countEach(size_t n, UrlAt&& urlAt, Sink&& sink) const {
    parallelRanges(n, kCountRange, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end;) {
        ReadLock lk(mu_);
        for (size_t stop = std::min(end, i + kCountBatch); i < stop; ++i) sink(i, countLocked(urlAt(i)));
      }
    });
  }

 private:
  static constexpr size_t kCountBatch = 256;
  // URLs a thread counts in one go; a list of up to this many is counted on the calling thread.
  static constexpr size_t kCountRange = 512;
  int64_t countLocked(const std::string& url) const;

  mutable RWLock mu_;
  std::atomic<uint64_t> generation_{0};
  // Each distinct source URL is kept once; the lists hold its index.
  std::unordered_map<std::string, std::vector<uint32_t>> sources_;
  std::vector<std::string> sourceNames_;
  std::unordered_map<std::string, uint32_t> sourceIndex_;
};

// The four diagnostic tables, in their fixed order.
struct IssueTables {
  std::vector<RedirectIssue> redirect;
  std::vector<CanonicalIssue> canonical;
  std::vector<HreflangIssue> hreflang;
  std::vector<SitemapIssue> sitemap;
};

// Numbers of rows in the page rows, error rows and outside-link rows.
struct RowCounts {
  int64_t internal = 0;
  int64_t errors = 0;
  int64_t external = 0;
};

// The site information and five page lists: internal, errors, title duplicates, description
// duplicates, external.
struct FullSnapshot {
  SiteInfo siteInfo;
  std::vector<PageResult> internal, errors, titleDupes, descDupes, external;
};
struct FullSnapshotRows {
  SiteInfo siteInfo;
  PageRows internal, errors, titleDupes, descDupes, external;
};

// The audit report as the state keeps it: an AuditReport whose Rows and External share the
// state's rows instead of copying them.
struct StoredAuditReport {
  StoredAuditReport() = default;
  // Takes a report over; its rows keep their place in memory.
  StoredAuditReport(AuditReport r);

  std::string SiteURL;
  zv::SiteInfo SiteInfo;
  bool RobotsOK = false;
  bool RobotsExists = false;
  std::vector<std::string> RobotsIssues;
  bool SitemapOK = false;
  std::vector<std::string> SitemapURLs;
  SharedRowList Rows;
  SharedRowList External;
  // The state's own link list, shared.
  LinkList::View Links;
  std::vector<IssueRecord> Issues;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
};

class AppState {
 public:
  // Every field that the state's lock guards. Code of other subsystems that must set fields
  // directly (claim and setup of a crawl, the end-of-crawl pass, PageSpeed results, loading a
  // crawl file) does so through write(), readers of single fields through read().
  using PageList = zv::PageList;
  using LinkList = zv::LinkList;
  struct Fields {
    PageList internal;  // page rows, in the order stored
    PageList external;  // outside-link rows
    PageList errors;    // page rows with Status >= 400
    PageList titleDupes;
    PageList descDupes;
    LinkList links;
    std::vector<RedirectIssue> redirectIssues;
    std::vector<CanonicalIssue> canonicalIssues;
    std::vector<HreflangIssue> hreflangIssues;
    std::vector<SitemapIssue> sitemapIssues;
    std::vector<IssueRecord> issues;
    CompareReport compare;
    std::shared_ptr<StopSignal> stop;  // none before the first crawl
    std::string baseURL;
    CrawlParams settings;  // without ContentWatchKey, PageSpeedKey and CustomHeaders
    StoredAuditReport report;  // present when report.SiteURL is not empty
    SiteInfo siteInfo;
    nlohmann::json progress;  // the last "status" payload; null when none
    bool doneFlag = false;
    nlohmann::json doneData;  // the last "done" payload; null when none
    std::deque<std::string> logs;  // oldest first, at most kMaxLogLines

    bool reportPresent() const { return !report.SiteURL.empty(); }
    // Appends one log line (time, two spaces, text as given) and keeps the newest lines.
    void appendLogLine(std::string_view text);
    // Appends a log text as AppState::addLog does (trimmed; blank texts and the per-page
    // progress text dropped).
    void appendLog(std::string_view text);
  };

  explicit AppState(InlinkRegistry& registry) : inlinks_(registry) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  InlinkRegistry& inlinks() const { return inlinks_; }

  // Runs fn(const Fields&) under the read lock / fn(Fields&) under the write lock.
  template <class F>
  auto read(F&& fn) const {
    ReadLock lk(mu_);
    return fn(static_cast<const Fields&>(f_));
  }
  template <class F>
  auto write(F&& fn) {
    WriteLock lk = lockForChange();
    return fn(f_);
  }

  // ---- Running flag and stop signal ---------------------------------------------------------

  // The claim of a crawl, under the write lock: the running flag from 0 to 1 by
  // compare-and-swap (false, with nothing changed, when a crawl runs); then the done state and
  // the log are cleared, the progress becomes "Инициализация..." and a fresh stop signal is made.
  bool claimCrawl();
  // True while a crawl runs (read atomically, without the lock).
  bool running() const { return running_.load() == 1; }
  // The crawl's very last step: the flag back to 0, atomically, without the lock.
  void clearRunning() { running_.store(0); }
  StopView currentStopChannel() const;
  // Closes the current stop signal; false when there is none or it is closed already.
  bool requestStop();

  // ---- Appends, replaces and copies ------------------------------------------------------------

  void reset();
  // Stores a page row and returns it as stored (to be shared, for example with the error rows).
  SharedPage addInternal(PageResult row);
  // A page row in the form addInternal stores it, made away from the lock, for addRows.
  static SharedPage storedForm(PageResult row);
  // Stores rows made by storedForm as page rows, rows as error rows and log lines as addLog
  // does, each list in its order, under one lock (a crawl collects pages in bursts).
  void addRows(std::span<const SharedPage> internal, std::span<const SharedPage> errors,
               std::span<const std::string> logs);
  void addError(PageResult row);
  void addError(SharedPage row);
  void addExternal(PageResult row);
  void addLinks(std::vector<LinkRecord> links);
  void replaceLinks(std::vector<LinkRecord> links);
  // Stores a list built beforehand, away from the lock; views taken earlier keep the old records.
  void replaceLinks(LinkList links);
  // Gives each of the viewed link records the form update(record, list holding it) (called on
  // several threads at once), with `texts` (a list made withTextsOf `viewed`) holding the texts they then name. When
  // the stored list is still the one viewed, its records are changed where they are, without a
  // second list (views taken earlier keep what they saw); otherwise the viewed records, updated,
  // replace the stored list as replaceLinks would.
  void updateLinks(LinkList::View viewed, LinkList texts,
                   const std::function<void(LinkList::Stored&, LinkList&)>& update);
  void replaceIssueTables(std::vector<RedirectIssue> redirect, std::vector<CanonicalIssue> canonical,
                          std::vector<HreflangIssue> hreflang, std::vector<SitemapIssue> sitemap);
  void replaceIssues(std::vector<IssueRecord> issues);
  void replaceCompare(CompareReport compare);
  // Writes each row's inlink count into the given rows, stores them as the page rows and
  // rebuilds the error rows, the duplicate tables and, when a report is present, its rows and
  // site information.
  void replaceInternalRows(std::vector<PageResult>& rows);

  // The end-of-crawl form of snapInternal and replaceInternalRows, which keeps a single copy of
  // the rows' bulk. snapInternalForEnrichment copies the page rows with their inlink counts but
  // without the page-body fields (the page's source, text, rendered copy and screenshot, its
  // headers and cookies, crawl path, outlink, outside-link and resource lists, custom search
  // results), which the enrichment neither reads nor changes. replaceEnrichedInternalRows then
  // stores such rows, in the same order, as replaceInternalRows would: each gets the body fields
  // of the stored row of its URL back, moved when nothing else holds that row, else copied.
  std::vector<PageResult> snapInternalForEnrichment();
  void replaceEnrichedInternalRows(std::vector<PageResult> rows);

  std::vector<LinkRecord> snapLinks() const;
  // A frozen view of the link records, readable after the lock is released (no record copied).
  LinkList::View linksView() const;
  IssueTables snapIssueTables() const;
  std::vector<IssueRecord> snapIssues() const;
  CompareReport snapCompare() const;
  // Private copies of the page rows (inlink counts from the registry) and of the outside-link
  // rows (counts as stored). Copying every text of every row is costly on large crawls; the
  // *Rows forms below hand out shared rows instead.
  std::vector<PageResult> snapInternal() const;
  std::vector<PageResult> snapExternal() const;
  RowCounts counts() const;
  FullSnapshot fullSnapshot() const;

  static constexpr size_t kAll = std::numeric_limits<size_t>::max();
  // Shared copies of the page rows [offset, offset+limit) with their inlink counts, and of the
  // outside-link rows with theirs as stored. The state's lock is held only to take the list's
  // view; the counts are read from the registry right after.
  PageRows snapInternalRows(size_t offset = 0, size_t limit = kAll) const;
  PageRows snapExternalRows(size_t offset = 0, size_t limit = kAll) const;
  // As fullSnapshot, with shared rows; the counts are taken after the state's lock is released.
  FullSnapshotRows fullSnapshotRows() const;

  // ---- The current crawl's data view, kept while nothing changes ------------------------------

  // The data routes build one view of the current crawl from the fields and the inlink
  // registry; after a crawl every request of the page would build the same one again. It is
  // kept here until the next change of either: keptCurrentView gives the view kept for the
  // fields and the registry as they now are (null when none), keepCurrentView keeps `view` when
  // neither has changed since `at` was taken. Any change of the fields drops the kept view, which
  // is freed on the release thread, so it never holds a replaced crawl's rows.
  struct ChangeStamp {
    uint64_t fields = 0;
    uint64_t registry = 0;
    bool operator==(const ChangeStamp&) const = default;
  };
  ChangeStamp changeStamp() const;
  std::shared_ptr<const void> keptCurrentView() const;
  void keepCurrentView(std::shared_ptr<const void> view, ChangeStamp at) const;

  // ---- Log, progress and events ---------------------------------------------------------------

  // Logs the trimmed text; blank texts and the per-page progress text are dropped.
  void addLog(std::string_view text);
  std::vector<std::string> recentLogs() const;
  // The last "status" payload with "msg" (empty when absent), then "crawling", "done",
  // "doneData", "total", "errors" and "ext" set from the state.
  nlohmann::json progressSnapshot() const;
  // Records "status" and "done" events in the state, then offers the frame to every client.
  void broadcast(std::string_view event, const nlohmann::json& payload);
  // The same for a payload already written as JSON text (a list of rows, a record).
  void broadcastJSON(std::string_view event, std::string payloadJSON);
  // Offers a frame the caller wrote whole (eventFrameStart, the data, kEventFrameEnd) to every
  // client. Nothing of it is recorded, so it serves events other than "status" and "done".
  void broadcastFrame(std::string frame);
  void addSSEClient(const std::shared_ptr<EventClient>& client);
  void removeSSEClient(const std::shared_ptr<EventClient>& client);
  size_t sseClientCount() const;

 private:
  void recordEvent(std::string_view event, nlohmann::json map);
  void deliver(std::string_view event, std::string_view data);

  // The inlink counts of one list, kept while neither the list nor the registry changes (after a
  // crawl every request of the page copies the same rows); a list that only grew since has the
  // counts of its new rows added to them.
  struct CountCache {
    uint64_t listVersion = 0;
    uint64_t registryGeneration = 0;
    PageRows::Counts counts;
    std::weak_ptr<const void> list;  // the list's first chunk (ChunkedList::View::identityHandle)
    const void* listIdentity = nullptr;
  };
  PageRows countedRows(const PageList::View& list, uint64_t version, CountCache& cache, size_t offset,
                       size_t limit) const;

  // The write lock for a change of the fields: counts the change and drops the kept view.
  WriteLock lockForChange();

  mutable RWLock mu_;
  Fields f_;
  std::atomic<uint64_t> changes_{0};
  mutable std::mutex keptViewMu_;
  mutable std::shared_ptr<const void> keptView_;
  mutable ChangeStamp keptViewAt_;
  InlinkRegistry& inlinks_;
  std::atomic<int32_t> running_{0};
  mutable std::mutex countCacheMu_;
  mutable CountCache internalCounts_, errorCounts_, titleDupeCounts_, descDupeCounts_;
  mutable std::mutex sseMu_;
  std::unordered_set<std::shared_ptr<EventClient>> sseClients_;
};

// The process-wide registry and state; both exist from the first call until exit.
InlinkRegistry& inlinkRegistry();
AppState& appState();

}  // namespace zv
