#include "crawler/crawler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "analysis/dupes.h"
#include "base/packed_text.h"
#include "base/step_times.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/bounded_queue.h"
#include "crawler/crawl_pacer.h"
#include "crawler/crawl_run.h"
#include "crawler/crawl_services.h"
#include "crawler/crawler_busy.h"
#include "crawler/outbound_guard.h"
#include "crawler/robots.h"
#include "crawler/scrape.h"
#include "crawler/sitemaps.h"
#include "crawler/url_lists.h"
#include "state/state.h"
#include "state/types_json.h"
#include "state/url_rules.h"
#include "storage/crawl_history.h"

namespace zv {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Rows of a "rows" event encoded as one piece (about a hundred kilobytes of text).
constexpr size_t kRowsEventRowsPerPiece = 16;
// Pages whose links may wait for the link recorder, per place in the result queue: room for
// bursts, so that the coordinator seldom waits for the recorder.
constexpr size_t kLinkBatchesPerResult = 4;
// The least source clip of a page whose clips the others' are packed against (an error page or
// a stub would help them little).
constexpr size_t kClipDictionaryMinBytes = 1024;
// Link targets whose crawl form a worker keeps (menus and footers repeat the same targets page
// after page); the kept ones are dropped all at once when there are this many.
constexpr size_t kKnownCandidatesPerWorker = 512;

// The one busy slot of crawls and re-checks (see crawler.h).
std::mutex& busyMutex() {
  static std::mutex m;
  return m;
}
bool recheckBusy = false;  // guarded by busyMutex()

struct CrawlJob {
  std::string URL;
  std::string ScopeURL;
  int64_t Depth = 0;
};

// An internal link target as the crawl would queue it, worked out by the worker that found it
// so that the coordinator, which queues the targets of every page one after another, only has
// to look it up.
struct CrawlCandidate {
  std::string url;             // the normalised URL; empty when the target is never crawled
  bool robotsBlocked = false;  // robots.txt disallows it (the crawl goes on, with a notice)
  bool filtered = false;       // the include or exclude pattern keeps it out
};

// What a page adds to the link table and the inlink registry.
struct PageLinks {
  std::string source;
  std::vector<std::string> targets;  // the internal link targets, as found
  // The page's link records as the page fetch gave them, with their depths and source status
  // set; the texts that every record of the page shares (the page's title, and each record's
  // own address texts where the fetch left them empty) are added as the records are stored
  // (recordOf), so that they are not copied into each record first.
  std::vector<LinkRecord> links;
  std::string sourceTitle;
};

// Link record l of a page as it is stored: SourceTitle is the page's title, and an empty
// SourceURL, TargetURL or LinkType takes Source, Target or Type.
LinkRecordView recordOf(const LinkRecord& l, std::string_view sourceTitle) {
  LinkRecordView v;
  v.Source = l.Source;
  v.SourceURL = l.SourceURL.empty() ? l.Source : l.SourceURL;
  v.Target = l.Target;
  v.TargetURL = l.TargetURL.empty() ? l.Target : l.TargetURL;
  v.NormalizedTarget = l.NormalizedTarget;
  v.Anchor = l.Anchor;
  v.ImageAlt = l.ImageAlt;
  v.Text = l.Text;
  v.Rel = l.Rel;
  v.Type = l.Type;
  v.LinkType = l.LinkType.empty() ? l.Type : l.LinkType;
  v.Status = l.Status;
  v.SourceStatus = l.SourceStatus;
  v.TargetStatus = l.TargetStatus;
  v.Depth = l.Depth;
  v.SourceDepth = l.SourceDepth;
  v.TargetDepth = l.TargetDepth;
  v.IsInternal = l.IsInternal;
  v.Nofollow = l.Nofollow;
  v.Sponsored = l.Sponsored;
  v.UGC = l.UGC;
  v.FromJS = l.FromJS;
  v.SourceTitle = sourceTitle;
  return v;
}

struct WorkResult {
  PageResult pr;
  std::vector<CrawlCandidate> internal;
  std::vector<std::string> external;
  std::shared_ptr<PageExtras> extras;
  std::string scopeURL;
  PageLinks links;  // handed on to the link recorder when the result is collected
};

// Removes the user info from a URL text before it reaches the log.
std::string withoutUserInfo(const std::string& text) {
  if (text.find('@') == std::string::npos) return text;  // no user info to remove
  auto u = url::parse(text);
  if (!u || !u->User) return text;
  u->User.reset();
  return u->str();
}

nlohmann::json statusPayload(const char* msg) { return {{"msg", msg}, {"crawling", true}}; }

// Hands each item of `queue` to `handle`, in order, until the queue is closed and drained. A
// failing item is logged as "<what> failed" and the next one taken.
template <class T, class Handle>
void handleUntilDrained(BoundedQueue<T>& queue, const char* what, Handle&& handle) {
  for (;;) {
    std::optional<T> item = queue.popFor(std::chrono::milliseconds(50));
    if (!item) {
      if (queue.drained()) return;
      continue;
    }
    try {
      handle(*item);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
      std::fprintf(stderr, "%s failed\n", what);
    }
  }
}

class Coordinator {
 public:
  Coordinator(CrawlRunState& run, ClosingSteps& closing) : run_(run), closing_(closing) {}

  // Setup steps 7 to 14 and the coordinator loop.
  void run();

 private:
  // inCrawlForm: rawURL is known to be as normalizeCrawlURL gives it back (see PageWalk).
  CrawlCandidate candidate(const std::string& rawURL, bool inCrawlForm = false) const;
  bool enqueue(const std::string& rawURL, int64_t depth, const std::string& parent);
  bool enqueue(CrawlCandidate c, int64_t depth, const std::string& parent);
  // The crawl path step, with parentsMu_ held (shared or not).
  PackedList crawlPathLocked(const std::string& url) const;
  // The dictionary the pages' clips are packed against: made of the clips of the first page
  // that answers 200 with a source clip of kClipDictionaryMinBytes or more (null before it).
  std::shared_ptr<const PackDictionary> clipDictionary(const PageResult& pr);
  void worker();
  void workerLoop();
  void outsideChecker();
  // Collecting a result: its links go to the recorder and its row gets the inlink count so far
  // (handOver, for a burst of results at once), then collectHandedOver does the rest.
  void collect(WorkResult r);
  template <class It>
  void handOver(It begin, It end);
  void collectHandedOver(WorkResult r);
  // Stores the rows and log lines collected since the last call.
  void storeCollected();
  void publishRows();
  void rowsPublisher();
  void linkRecorder();
  // Stores the link records of the sitemap's addresses (sitemapLinkTargets_), ahead of every
  // page's: on the recorder before it takes the first page, or as run() is left when no
  // recorder starts. A failure is reported on the error output.
  void storeSitemapLinks() noexcept;
  void writeRowsEvent(const std::vector<SharedPage>& batch);
  void finishRowsEvents();
  void closeJobQueue();
  // Moves queued jobs to the workers' queue while it has room and is open.
  void handOutJobs();
  bool stopped() const { return stopRequested(run_.stop); }

  CrawlRunState& run_;
  ClosingSteps& closing_;
  AppState& state_ = appState();
  InlinkRegistry& inlinks_ = inlinkRegistry();

  HTTPClient pageClient_, outsideClient_;
  std::vector<std::string> robotsPrefixes_;
  bool robotsNoticeLogged_ = false;

  // Coordinator-only state.
  std::unordered_set<std::string> visited_;
  std::unordered_set<std::string> outsideSeen_;
  std::deque<CrawlJob> pending_;
  std::vector<SharedPage> rowsBatch_;
  // Collected rows, error rows and log lines waiting to be stored: the results that reach the
  // coordinator together are stored under one lock, which the link recorder holds often.
  std::vector<SharedPage> collectedRows_, collectedErrors_;
  std::vector<std::string> collectedLogs_;
  bool jobQueueClosed_ = false;
  SteadyClock::time_point lastStatus_{};

  // Read by the workers.
  std::mutex clipDictMu_;
  std::shared_ptr<const PackDictionary> clipDict_;
  bool clipDictMade_ = false;
  mutable std::shared_mutex parentsMu_;
  std::unordered_map<std::string, std::string> parents_;
  std::unordered_set<std::string> sitemapSet_;
  // The sitemap's addresses whose link records are not stored yet (see storeSitemapLinks).
  std::vector<std::string> sitemapLinkTargets_;

  std::atomic<int64_t> scheduled_{0}, inFlight_{0}, processed_{0};

  std::unique_ptr<BoundedQueue<CrawlJob>> jobs_;
  std::unique_ptr<BoundedQueue<WorkResult>> results_;
  std::unique_ptr<BoundedQueue<std::string>> outside_;
  std::unique_ptr<CrawlPacer> pacer_;
  std::vector<std::thread> workers_, checkers_;
  std::thread closer_;
  // "rows" events are written on a thread of their own, in the order of their batches.
  std::unique_ptr<BoundedQueue<std::vector<SharedPage>>> rowBatches_;
  std::thread publisher_;
  // The pages' links are recorded on a thread of their own, in the order the coordinator
  // collects the pages: neither the coordinator nor the workers (who would queue for the tables'
  // locks) wait for it, unless it falls a long way behind.
  std::unique_ptr<BoundedQueue<PageLinks>> linkBatches_;
  std::thread recorder_;
  std::once_flag publisherClosed_;
  std::atomic<bool> doneSignal_{false};
  std::once_flag outsideClosed_;
};

CrawlCandidate Coordinator::candidate(const std::string& rawURL, bool inCrawlForm) const {
  CrawlCandidate c;
  c.url = inCrawlForm ? rawURL : normalizeCrawlURL(rawURL, run_.options);
  if (c.url.empty()) return c;
  const CrawlLimits& lim = run_.limits;
  c.robotsBlocked = run_.params.RespectRobots && !robotsAllowed(c.url, robotsPrefixes_);
  c.filtered = (!lim.include.empty() && !crawlPatternMatch(lim.include, c.url)) ||
               (!lim.exclude.empty() && crawlPatternMatch(lim.exclude, c.url));
  return c;
}

bool Coordinator::enqueue(const std::string& rawURL, int64_t depth, const std::string& parent) {
  return enqueue(candidate(rawURL), depth, parent);
}

bool Coordinator::enqueue(CrawlCandidate c, int64_t depth, const std::string& parent) {
  const std::string& u = c.url;
  if (u.empty()) return false;
  const CrawlLimits& lim = run_.limits;
  if (scheduled_.load() >= lim.maxPages) return false;
  if (lim.maxDepth > 0 && depth > lim.maxDepth) return false;
  if (c.robotsBlocked && !robotsNoticeLogged_) {
    robotsNoticeLogged_ = true;
    storeCollected();  // the notice follows the lines of the pages collected before it
    state_.addLog("robots.txt: some URLs are blocked, but ZerurIVU continues crawling for the audit report");
  }
  if (c.filtered) return false;
  if (stopped()) return false;
  if (!visited_.insert(u).second) return false;
  if (!parent.empty()) {
    std::unique_lock lk(parentsMu_);
    parents_.emplace(u, parent);
  }
  int64_t cur = scheduled_.load();
  do {
    if (cur >= lim.maxPages) return false;
  } while (!scheduled_.compare_exchange_weak(cur, cur + 1));
  inFlight_.fetch_add(1);
  std::string scope = run_.start.scope;
  if (run_.params.ListMode) {
    std::string own = schemeAndHost(u);
    if (!own.empty()) scope = own;
  }
  pending_.push_back(CrawlJob{std::move(c.url), std::move(scope), depth});
  return true;
}

PackedList Coordinator::crawlPathLocked(const std::string& url) const {
  // The texts are the map's own (they stay put while the lock is held), so the path costs no
  // copy until the list is made; a repeat is found by looking back along the path (at most 50).
  std::array<const std::string*, 50> path;
  size_t n = 0;
  const std::string* cur = &url;
  while (!cur->empty() && n < path.size() &&
         std::none_of(path.begin(), path.begin() + n, [&](const std::string* p) { return *p == *cur; })) {
    path[n++] = cur;
    auto it = parents_.find(*cur);
    if (it == parents_.end()) break;
    cur = &it->second;
  }
  PackedList out;
  while (n > 0) out.push_back(*path[--n]);
  return out;
}

std::shared_ptr<const PackDictionary> Coordinator::clipDictionary(const PageResult& pr) {
  std::lock_guard<std::mutex> lk(clipDictMu_);
  if (!clipDictMade_ && pr.Status == 200 && pr.SourceHTML.size() >= kClipDictionaryMinBytes) {
    std::string scratch;
    std::string content(pr.SourceHTML.view(scratch));
    content.append(pr.TextSnippet.view(scratch));
    clipDict_ = PackDictionary::make(content);
    clipDictMade_ = true;
  }
  return clipDict_;
}

void Coordinator::worker() {
  try {
    workerLoop();
  } catch (...) {
    // A worker that fails outside a page fetch ends; the others carry on.
  }
}

void Coordinator::workerLoop() {
  // What candidate() gave for a target depends on the target alone during a run.
  std::unordered_map<std::string, CrawlCandidate> known;
  for (;;) {
    if (stopped()) return;
    std::optional<CrawlJob> job;
    while (!job) {
      if (stopped()) return;
      job = jobs_->popFor(std::chrono::milliseconds(50));
      if (!job && jobs_->drained()) return;
    }
    if (stopped()) return;
    if (!pacer_->Wait(run_.stop)) return;

    WorkResult r;
    std::vector<std::string> internal;
    std::vector<bool> internalInCrawlForm;
    std::vector<LinkRecord> links;
    r.scopeURL = job->ScopeURL.empty() ? run_.start.scope : job->ScopeURL;
    try {
      ScrapeResult out = fetchCrawlPage(job->URL, r.scopeURL, pageClient_, run_.options);
      r.pr = std::move(out.row);
      internal = std::move(out.internalTargets);
      internalInCrawlForm = std::move(out.internalInCrawlForm);
      r.external = std::move(out.outsideTargets);
      links = std::move(out.links);
      r.extras = std::move(out.extras);
    } catch (const std::exception& e) {
      r = WorkResult{};
      internal.clear();
      links.clear();
      r.scopeURL = job->ScopeURL.empty() ? run_.start.scope : job->ScopeURL;
      r.pr.URL = job->URL;
      r.pr.ErrorText = std::string("internal error: ") + e.what();
    } catch (...) {
      r = WorkResult{};
      internal.clear();
      links.clear();
      r.scopeURL = job->ScopeURL.empty() ? run_.start.scope : job->ScopeURL;
      r.pr.URL = job->URL;
      r.pr.ErrorText = "internal error";
    }
    if (r.pr.URL.empty()) r.pr.URL = job->URL;

    PageResult& pr = r.pr;
    pr.Depth = job->Depth;
    {
      std::shared_lock lk(parentsMu_);
      pr.CrawlPath = crawlPathLocked(job->URL);
      auto it = parents_.find(job->URL);
      if (it != parents_.end() && !it->second.empty()) {
        pr.ParentURL = it->second;
        pr.DiscoveredFrom = it->second;
      }
    }
    pr.InSitemap = sitemapSet_.count(job->URL) > 0;
    // The clips, the crawl path and the address lists are read rarely once the row is stored:
    // they wait compressed, and are compressed here on the worker rather than on the thread that
    // collects the results. The clips of a site's pages share much (head, menus, footers) and
    // are packed against one page's.
    const std::shared_ptr<const PackDictionary> clipDict = clipDictionary(pr);
    pr.SourceHTML.pack(clipDict);
    pr.TextSnippet.pack(clipDict);
    pr.CrawlPath.pack();
    pr.Outlinks.pack();
    pr.ExternalOut.pack();
    pr.Resources.pack();
    if (!pr.RedirectTo.empty()) {
      LinkRecord l;
      l.Source = pr.URL;
      l.Target = pr.RedirectTo;
      l.Anchor = l.Text = l.Type = "redirect";
      l.IsInternal = isInternalAbs(pr.RedirectTo, r.scopeURL);
      links.push_back(std::move(l));
    }
    // The title and the empty address texts are filled in as the records are stored (recordOf).
    for (LinkRecord& l : links) {
      l.Depth = job->Depth + 1;
      l.SourceDepth = job->Depth;
      l.SourceStatus = pr.Status;
    }
    // The coordinator, which takes the pages one at a time, is left only what orders the crawl:
    // the targets come to it normalised, and the links go to the recorder.
    if (!run_.params.ListMode) {
      r.internal.reserve(internal.size());
      for (size_t i = 0; i < internal.size(); ++i) {
        const std::string& t = internal[i];
        auto it = known.find(t);
        if (it == known.end()) {
          if (known.size() >= kKnownCandidatesPerWorker) known.clear();
          const bool inCrawlForm = i < internalInCrawlForm.size() && internalInCrawlForm[i];
          it = known.emplace(t, candidate(t, inCrawlForm)).first;
        }
        r.internal.push_back(it->second);
      }
    }
    if (!internal.empty() || !links.empty()) {
      std::string title = links.empty() ? std::string() : pr.Title;
      r.links = PageLinks{pr.URL, std::move(internal), std::move(links), std::move(title)};
    }
    if (!results_->push(std::move(r))) return;
  }
}

void Coordinator::storeSitemapLinks() noexcept {
  if (sitemapLinkTargets_.empty()) return;
  try {
    std::vector<LinkRecord> records;
    records.reserve(sitemapLinkTargets_.size());
    const std::string source = run_.start.baseURL + "/sitemap.xml";
    for (const std::string& u : sitemapLinkTargets_) {
      LinkRecord l;
      l.Source = l.SourceURL = source;
      l.Target = l.TargetURL = u;
      l.Anchor = l.Text = l.Type = l.LinkType = "sitemap";
      l.IsInternal = isInternalAbs(u, run_.start.baseURL);
      records.push_back(std::move(l));
    }
    std::vector<std::string>().swap(sitemapLinkTargets_);
    state_.addLinks(std::move(records));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storing the sitemap's links failed: %s\n", e.what());
  }
}

void Coordinator::linkRecorder() {
  handleUntilDrained(*linkBatches_, "recording a page's links", [&](PageLinks& batch) {
    inlinks_.AddAll(batch.source, batch.targets);
    if (batch.links.empty()) return;
    // Texts already in the link list (most of them: a page's own address and title in each of
    // its records, targets linked from page after page) are not copied again.
    state_.write([&](AppState::Fields& f) {
      for (const LinkRecord& l : batch.links) f.links.push_back(recordOf(l, batch.sourceTitle));
    });
  });
}

void Coordinator::outsideChecker() {
  for (;;) {
    if (stopped()) return;
    auto u = outside_->popFor(std::chrono::milliseconds(50));
    if (!u) {
      if (outside_->drained()) return;
      continue;
    }
    if (stopped()) return;
    PageResult row;
    try {
      URLStatus st = checkOutsideLink(*u, outsideClient_);
      row.Status = st.status;
      row.RedirectTo = st.location;
      row.LoadTime = st.elapsedMs;
    } catch (...) {
      row.Status = 0;
    }
    row.URL = *u;
    row.IsExternal = true;
    state_.addExternal(std::move(row));
  }
}

void Coordinator::publishRows() {
  if (rowsBatch_.empty()) return;
  // Without a client a "rows" event changes nothing, so the batch is not even written.
  if (state_.sseClientCount() == 0) {
    rowsBatch_.clear();
    return;
  }
  std::vector<SharedPage> batch;
  batch.swap(rowsBatch_);
  if (rowBatches_ && rowBatches_->push(std::move(batch))) return;
  writeRowsEvent(batch);  // the publisher has ended already
}

void Coordinator::writeRowsEvent(const std::vector<SharedPage>& batch) {
  // A batch holds whole rows and runs to megabytes: it is written straight into its event frame,
  // which gets its room up front instead of growing (and being copied) step by step; twice the
  // bodies leaves room for escaped markup.
  size_t room = 2;
  for (const SharedPage& p : batch) room += 4096 + 2 * (p->SourceHTML.size() + p->TextSnippet.size() + p->RenderedHTML.size());
  std::string frame = eventFrameStart("rows", room + kEventFrameEnd.size());
  json::Writer w([&](std::string_view piece) { frame.append(piece); }, /*indent=*/false, 1 << 16);
  // The rows are encoded on several threads in pieces appended in order (the same bytes): the
  // last batch of a crawl runs to thousands of rows, and the end of the crawl waits for it.
  w.beginArray();
  w.elementsInParallel(batch.size(), kRowsEventRowsPerPiece, [&](json::Writer& sub, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) json::write(sub, *batch[i]);
  });
  w.endArray();
  w.flush();
  frame.append(kEventFrameEnd);
  state_.broadcastFrame(std::move(frame));
}

void Coordinator::rowsPublisher() {
  handleUntilDrained(*rowBatches_, "rows event", [&](const std::vector<SharedPage>& batch) { writeRowsEvent(batch); });
}

// Publishes the last batch and waits until every "rows" event is out, so that none comes after
// the events that close the crawl.
void Coordinator::finishRowsEvents() {
  publishRows();
  std::call_once(publisherClosed_, [this] {
    if (rowBatches_) rowBatches_->close();
    if (publisher_.joinable()) publisher_.join();
  });
}

void Coordinator::handOutJobs() {
  while (!jobQueueClosed_ && !pending_.empty() && jobs_->tryPush(pending_.front())) pending_.pop_front();
}

void Coordinator::closeJobQueue() {
  if (jobQueueClosed_) return;
  jobQueueClosed_ = true;
  jobs_->close();
}

void Coordinator::collect(WorkResult r) {
  handOver(&r, &r + 1);
  collectHandedOver(std::move(r));
}

template <class It>
void Coordinator::handOver(It begin, It end) {
  // The links go to the recorder first, as the pages' results reach the coordinator: the
  // workers hand over one item per page and the recorder takes the pages in row order.
  for (It it = begin; it != end; ++it) {
    if (!it->links.targets.empty() || !it->links.links.empty()) linkBatches_->push(std::move(it->links));
  }
  inlinks_.countEach(
      static_cast<size_t>(end - begin), [&](size_t i) -> const std::string& { return begin[i].pr.URL; },
      [&](size_t i, int64_t n) { begin[i].pr.Inlinks = n; });
}

void Coordinator::storeCollected() {
  state_.addRows(collectedRows_, collectedErrors_, collectedLogs_);
  collectedRows_.clear();
  collectedErrors_.clear();
  collectedLogs_.clear();
}

void Coordinator::collectHandedOver(WorkResult r) {
  const bool wasStopped = stopped();
  PageResult& pr = r.pr;

  std::string redirectTarget;
  if (!wasStopped && !pr.RedirectTo.empty()) {
    if (auto base = url::parse(pr.URL)) {
      LinkResolution res = resolveLink(*base, pr.RedirectTo, r.scopeURL);
      if (!res.url.empty() && !res.outside) redirectTarget = res.url;
    }
    if (!redirectTarget.empty()) {
      inlinks_.Add(pr.URL, redirectTarget);
      pr.Inlinks = inlinks_.Count(pr.URL);  // a page may redirect to itself
      enqueue(redirectTarget, pr.Depth + 1, pr.URL);
    }
  }

  // The row is stored once; the error rows and the next "rows" event share it.
  SharedPage stored = AppState::storedForm(std::move(r.pr));
  const PageResult& row = *stored;
  collectedRows_.push_back(stored);
  if (row.Status >= 400) collectedErrors_.push_back(stored);

  if (!run_.firstRowSeen) {
    run_.firstRowSeen = true;
    run_.firstRowURL = row.URL;
    run_.firstRowExtras = r.extras;
  }
  const std::string& base = run_.start.baseURL;
  if (r.extras && (row.URL == base || row.URL == base + "/")) {
    const PageExtras& x = *r.extras;
    state_.write([&](AppState::Fields& f) {
      f.siteInfo.H2s = x.H2s;
      f.siteInfo.H3s = x.H3s;
      f.siteInfo.AllMeta = x.AllMeta;
      f.siteInfo.ExtScripts = x.ExtScripts;
      f.siteInfo.IntScripts = x.IntScripts;
      f.siteInfo.ExtStyles = x.ExtStyles;
      f.siteInfo.IntStyles = x.IntStyles;
      f.siteInfo.NofollowLinks = x.NofollowLinks;
    });
    run_.startExtrasStored = true;
  }

  if (!wasStopped && run_.params.CollectExt && outside_) {
    for (const std::string& o : r.external) {
      if (!outsideSeen_.insert(o).second) continue;
      if (!outside_->tryPush(o)) {
        PageResult unchecked;
        unchecked.URL = o;
        unchecked.IsExternal = true;
        state_.addExternal(std::move(unchecked));
      }
    }
  }

  if (!wasStopped && !run_.params.ListMode) {
    for (CrawlCandidate& c : r.internal) enqueue(std::move(c), row.Depth + 1, row.URL);
  }

  int64_t k = processed_.fetch_add(1) + 1;
  std::string line = strf("%lld  HTTP %lld  %s", static_cast<long long>(k), static_cast<long long>(row.Status),
                          withoutUserInfo(row.URL).c_str());
  if (row.Status == 0 && !utf8::isBlank(row.ErrorText)) line += " — " + row.ErrorText;
  collectedLogs_.push_back(std::move(line));

  int64_t sched = scheduled_.load();
  double frac = sched < 1 ? 0.0 : std::min(1.0, static_cast<double>(k) / static_cast<double>(sched));
  auto now = SteadyClock::now();
  if (now - lastStatus_ >= std::chrono::milliseconds(500) || k == sched || k % 100 == 0) {
    storeCollected();  // the counts include this page
    RowCounts c = state_.counts();
    state_.broadcast("status", {{"msg", "Идёт обработка страниц..."},
                                {"crawling", true},
                                {"pct", frac},
                                {"total", k},
                                {"errors", c.errors},
                                {"ext", c.external}});
    lastStatus_ = now;
  }
  rowsBatch_.push_back(std::move(stored));

  if (inFlight_.fetch_sub(1) - 1 <= 0 && pending_.empty()) closeJobQueue();
}

void Coordinator::run() {
  const CrawlParams& p = run_.params;
  const CrawlLimits& lim = run_.limits;

  // 7. Clients.
  pageClient_ = buildClient(lim.workers);
  pageClient_.settings.timeout = lim.timeout;
  pageClient_.stop = run_.stop;
  outsideClient_ = buildClient(lim.outsideClientSize);
  outsideClient_.settings.timeout = std::chrono::seconds(6);
  outsideClient_.stop = run_.stop;

  // 8. robots.txt notice.
  if (p.RespectRobots) {
    HTTPClient rc = buildFollowClient(2);
    rc.stop = run_.stop;
    RobotsFetch rf = checkRobots(run_.start.baseURL, rc);
    if (rf.found) {
      robotsPrefixes_ = robotsDisallowPrefixes(rf.text);
      state_.addLog(strf("robots.txt: analysis enabled, %zu Disallow rules", robotsPrefixes_.size()));
    } else {
      state_.addLog("robots.txt: analysis enabled, файл не найден");
    }
  }

  // 9. Sets, counters, pacer, outside-link checkers.
  pacer_ = std::make_unique<CrawlPacer>(lim.delay);
  if (p.CollectExt) {
    outside_ = std::make_unique<BoundedQueue<std::string>>(2048);
    for (int64_t i = 0; i < lim.outsideCheckers; ++i) checkers_.emplace_back([this] { outsideChecker(); });
  }
  closing_.add([this] {
    std::call_once(outsideClosed_, [this] {
      if (outside_) outside_->close();
      for (auto& t : checkers_) t.join();
      checkers_.clear();
    });
  });

  // 10. Queues.
  jobs_ = std::make_unique<BoundedQueue<CrawlJob>>(lim.jobQueueCapacity);
  results_ = std::make_unique<BoundedQueue<WorkResult>>(lim.resultQueueCapacity);

  // 11. Seeds.
  std::vector<std::string> seeds;
  if (p.ListMode && !run_.start.urlList.empty()) {
    state_.addLog(strf("List mode: загружено %zu URL", run_.start.urlList.size()));
    seeds = run_.start.urlList;
  } else {
    seeds.push_back(run_.start.startURL);
  }

  StepTimes times("crawl start");
  // 12. Sitemaps.
  if (p.UseSitemap && !p.ListMode) {
    state_.broadcast("status", statusPayload("Загружаю sitemap.xml..."));
    HTTPClient sc = buildFollowClient(3);
    sc.stop = run_.stop;
    SitemapDiscoveryResult res = discoverSitemapsWithOptions(run_.start.baseURL, sc, defaultSitemapDiscoveryOptions());
    times.mark("sitemaps discovered");
    run_.discovery = res.Metadata;
    std::vector<std::string> cleaned = uniqueStrings(res.URLs);
    times.mark("sitemap URLs sorted");
    if (res.Metadata.Partial) {
      state_.addLog(strf("Sitemap: частичное обнаружение, ошибок %lld, лимитов %zu",
                         static_cast<long long>(res.Metadata.Errors.size() + res.Metadata.ErrorsOmitted),
                         res.Metadata.Limits.size()));
    }
    for (const std::string& u : cleaned) {
      sitemapSet_.insert(u);
      if (isInternalAbs(u, run_.start.scope)) seeds.push_back(u);
    }
    times.mark("sitemap set and seeds");
    state_.write([&](AppState::Fields& f) {
      f.report.SitemapURLs = cleaned;
      f.report.SitemapOK = !cleaned.empty();
    });
    state_.broadcast("status", statusPayload(strf("Sitemap: %zu URL", cleaned.size()).c_str()));
    sitemapLinkTargets_ = std::move(cleaned);
  } else {
    state_.write([](AppState::Fields& f) {
      f.report.SitemapURLs.clear();
      f.report.SitemapOK = false;
    });
  }

  times.mark("sitemap published");
  // Whatever way run() is left before the recorder starts, the sitemap's link records are stored.
  struct SitemapLinksLeft {
    Coordinator& c;
    ~SitemapLinksLeft() {
      if (!c.recorder_.joinable()) c.storeSitemapLinks();
    }
  } sitemapLinksLeft{*this};
  // 14. Workers and the result closer, started before the seeds are queued (13, below): the
  // workers fetch the first seeds while the rest are queued. The coordinator takes no result
  // before every seed is queued, so what the crawl discovers, and from where, is as if they had
  // started after.
  rowBatches_ = std::make_unique<BoundedQueue<std::vector<SharedPage>>>(64);
  publisher_ = std::thread([this] { rowsPublisher(); });
  closing_.add([this] { finishRowsEvents(); });
  linkBatches_ = std::make_unique<BoundedQueue<PageLinks>>(kLinkBatchesPerResult * lim.resultQueueCapacity);
  recorder_ = std::thread([this] {
    storeSitemapLinks();
    linkRecorder();
  });
  for (int64_t i = 0; i < lim.workers; ++i) workers_.emplace_back([this] { worker(); });
  closer_ = std::thread([this] {
    for (auto& t : workers_) t.join();
    results_->close();
    doneSignal_.store(true);
  });
  // Whatever way the loop is left, no worker or closer outlives the run, and every collected
  // page's row and links are stored before the closing steps that follow read them.
  closing_.add([this] {
    storeCollected();
    closeJobQueue();
    while (!results_->drained()) results_->popFor(std::chrono::milliseconds(20));
    if (closer_.joinable()) closer_.join();
    linkBatches_->close();
    if (recorder_.joinable()) recorder_.join();
  });

  // 13. Seeding; the jobs are handed out as they are queued.
  for (const std::string& s : seeds) {
    if (stopped()) return;
    enqueue(s, 0, "");
    handOutJobs();
  }
  times.mark("seeds queued");

  // 14. The coordinator loop.
  lastStatus_ = SteadyClock::now() - std::chrono::seconds(1);
  auto nextTick = SteadyClock::now() + std::chrono::milliseconds(300);
  bool normalEnd = false;
  std::deque<WorkResult> ready;  // results taken from the queue, not yet collected
  for (;;) {
    if (inFlight_.load() < 1 && pending_.empty() && !jobQueueClosed_) closeJobQueue();
    if (stopped()) break;
    handOutJobs();
    auto now = SteadyClock::now();
    if (now >= nextTick) {
      publishRows();
      nextTick = now + std::chrono::milliseconds(300);
    }
    auto wait = std::min<SteadyClock::duration>(nextTick - now, std::chrono::milliseconds(20));
    // Every result waiting is taken at once; jobs admitted by one are handed out before the next.
    if (results_->popAllFor(wait, ready)) {
      handOver(ready.begin(), ready.end());
      while (!ready.empty()) {
        WorkResult r = std::move(ready.front());
        ready.pop_front();
        collectHandedOver(std::move(r));
        if (stopped()) break;
        handOutJobs();
      }
      storeCollected();
    } else if (results_->drained()) {
      normalEnd = true;
      break;
    }
  }

  if (normalEnd) {
    finishRowsEvents();
    if (p.CollectExt) {
      RowCounts c = state_.counts();
      state_.broadcast("status", {{"msg", "Проверяю исходящие ссылки..."},
                                  {"crawling", true},
                                  {"pct", 1},
                                  {"total", processed_.load()},
                                  {"errors", c.errors},
                                  {"ext", c.external}});
    }
    return;
  }

  // Stop path (the results still in `ready` were handed over).
  closeJobQueue();
  for (; !ready.empty(); ready.pop_front()) collectHandedOver(std::move(ready.front()));
  while (!results_->drained()) {
    if (auto r = results_->popFor(std::chrono::milliseconds(20))) collect(std::move(*r));
  }
  if (closer_.joinable()) closer_.join();
  storeCollected();
  finishRowsEvents();
  state_.addLog("Стоп: аудит остановлен пользователем, формирую частичный отчёт");
}

}  // namespace

void ClosingSteps::runAll() {
  while (!steps_.empty()) {
    auto step = std::move(steps_.back());
    steps_.pop_back();
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "crawl closing step failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "crawl closing step failed\n");
    }
  }
}

bool claimCrawlStart() {
  std::lock_guard<std::mutex> lk(busyMutex());
  if (recheckBusy) return false;
  return appState().claimCrawl();
}

RecheckSlot::RecheckSlot() {
  std::lock_guard<std::mutex> lk(busyMutex());
  if (recheckBusy || appState().running()) return;
  recheckBusy = true;
  acquired_ = true;
}

RecheckSlot::~RecheckSlot() {
  if (!acquired_) return;
  std::lock_guard<std::mutex> lk(busyMutex());
  recheckBusy = false;
}

void runClaimedCrawl(CrawlParams params) {
  AppState& state = appState();
  CrawlRunState run;
  std::optional<Coordinator> coordinator;
  // Declared last so that its steps run while the run state and the coordinator still exist.
  ClosingSteps closing;
  // 1. The running flag is cleared last, on every way out.
  closing.add([&state] { state.clearRunning(); });
  try {
    run.params = std::move(params);
    // 2. Normalised values and options.
    run.limits = normalizeCrawlLimits(run.params);
    run.start = crawlStartURLs(run.params);
    keepStartPasswords(run.start);
    run.options = buildCrawlOptions(run.params);

    // 3. Reset, then the base URL and the stored settings.
    state.reset();
    state.write([&](AppState::Fields& f) {
      f.baseURL = run.start.baseURL;
      f.settings = storedCrawlSettings(run.params);
    });

    // 4. Stop signal, render controller, history.
    run.stop = state.currentStopChannel();
    run.options.Stop = run.stop;
    if (auto& reset = crawlServices().resetRenderController) reset();
    beginCrawlHistory(run.start.baseURL);
    run.discovery = SitemapDiscoveryMetadata{};

    // 5.
    state.broadcast("status", statusPayload("Запуск краулера..."));

    // 6. From here on every way out runs the end-of-crawl pass.
    closing.add([&run] { runEndOfCrawlPass(run); });

    coordinator.emplace(run, closing);
    coordinator->run();
  } catch (const std::exception& e) {
    state.addLog(std::string("Crawl error: ") + e.what());
  } catch (...) {
    state.addLog("Crawl error");
  }
  closing.runAll();
}

}  // namespace zv
