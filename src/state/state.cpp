#include "state/state.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <type_traits>

#include "base/background_release.h"
#include "base/huge_pages.h"
#include "base/parallel.h"
#include "state/derived_tables.h"

namespace zv {

namespace {

// Rows a helper takes at a time when a crawl's worth of them is copied or given back its bodies.
constexpr size_t kRowsPerRange = 128;

// op(to.f, from.f) for every page-body field f of a row (see snapInternalForEnrichment).
template <class To, class From, class Op>
void eachBodyField(To& to, From& from, Op&& op) {
  op(to.HeaderText, from.HeaderText);
  op(to.CookiesText, from.CookiesText);
  op(to.SourceHTML, from.SourceHTML);
  op(to.RenderedHTML, from.RenderedHTML);
  op(to.Screenshot, from.Screenshot);
  op(to.TextSnippet, from.TextSnippet);
  op(to.CrawlPath, from.CrawlPath);
  op(to.Outlinks, from.Outlinks);
  op(to.ExternalOut, from.ExternalOut);
  op(to.Resources, from.Resources);
  op(to.CustomHits, from.CustomHits);
  op(to.CustomData, from.CustomData);
}

void dropBody(PageResult& row) {
  eachBodyField(row, row, [](auto& field, auto&) { std::decay_t<decltype(field)>().swap(field); });
}
void copyBody(PageResult& to, const PageResult& from) {
  eachBodyField(to, from, [](auto& t, const auto& f) { t = f; });
}
// Lets go of the spare room that building a row's texts and lists left in them.
void shrinkBody(PageResult& row) {
  auto shrink = [](auto& field, auto&) {
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, PackedText> ||
                  std::is_same_v<Field, PackedList>) {
      field.shrink_to_fit();
    } else {
      field.shrink_to_fit();
      for (std::string& s : field) s.shrink_to_fit();
    }
  };
  eachBodyField(row, row, shrink);
}
void moveBody(PageResult& to, PageResult& from) {
  eachBodyField(to, from, [](auto& t, auto& f) { t = std::move(f); });
}

}  // namespace

// ---- StoredAuditReport ----------------------------------------------------------------------

StoredAuditReport::StoredAuditReport(AuditReport r)
    : SiteURL(std::move(r.SiteURL)),
      SiteInfo(std::move(r.SiteInfo)),
      RobotsOK(r.RobotsOK),
      RobotsExists(r.RobotsExists),
      RobotsIssues(std::move(r.RobotsIssues)),
      SitemapOK(r.SitemapOK),
      SitemapURLs(std::move(r.SitemapURLs)),
      Rows(std::move(r.Rows)),
      External(std::move(r.External)),
      Links(LinkList(std::move(r.Links)).view()),
      Issues(std::move(r.Issues)),
      RedirectIssues(std::move(r.RedirectIssues)),
      CanonicalIssues(std::move(r.CanonicalIssues)),
      HreflangIssues(std::move(r.HreflangIssues)),
      SitemapIssues(std::move(r.SitemapIssues)) {}

// ---- InlinkRegistry -------------------------------------------------------------------------

void InlinkRegistry::Add(const std::string& source, const std::string& target) {
  WriteLock lk(mu_);
  auto [it, added] = sourceIndex_.try_emplace(source, static_cast<uint32_t>(sourceNames_.size()));
  if (added) sourceNames_.push_back(source);
  sources_[target].push_back(it->second);
  ++generation_;
}

void InlinkRegistry::AddAll(const std::string& source, const std::vector<std::string>& targets) {
  if (targets.empty()) return;
  WriteLock lk(mu_);
  auto [it, added] = sourceIndex_.try_emplace(source, static_cast<uint32_t>(sourceNames_.size()));
  if (added) sourceNames_.push_back(source);
  const uint32_t index = it->second;
  for (const std::string& target : targets) sources_[target].push_back(index);
  ++generation_;
}

int64_t InlinkRegistry::Count(const std::string& url) const {
  ReadLock lk(mu_);
  return countLocked(url);
}

int64_t InlinkRegistry::countLocked(const std::string& url) const {
  auto it = sources_.find(url);
  return it == sources_.end() ? 0 : static_cast<int64_t>(it->second.size());
}

void InlinkRegistry::Clear() {
  decltype(sources_) oldSources;
  decltype(sourceNames_) oldNames;
  decltype(sourceIndex_) oldIndex;
  {
    WriteLock lk(mu_);
    oldSources.swap(sources_);
    oldNames.swap(sourceNames_);
    oldIndex.swap(sourceIndex_);
    ++generation_;
  }
  // The old map is freed here, outside the lock.
}

void InlinkRegistry::replaceWith(InlinkRegistry& prepared) {
  if (&prepared == this) return;
  WriteLock lk(mu_);
  WriteLock other(prepared.mu_);
  sources_.swap(prepared.sources_);
  sourceNames_.swap(prepared.sourceNames_);
  sourceIndex_.swap(prepared.sourceIndex_);
  ++generation_;
  ++prepared.generation_;
}

std::vector<std::string> InlinkRegistry::Sources(const std::string& url) const {
  ReadLock lk(mu_);
  std::vector<std::string> out;
  auto it = sources_.find(url);
  if (it == sources_.end()) return out;
  out.reserve(it->second.size());
  for (uint32_t i : it->second) out.push_back(sourceNames_[i]);
  return out;
}

// ---- Changes and the kept view --------------------------------------------------------------

WriteLock AppState::lockForChange() {
  WriteLock lk(mu_);
  changes_.fetch_add(1);
  std::shared_ptr<const void> dropped;
  {
    std::lock_guard<std::mutex> kept(keptViewMu_);
    dropped.swap(keptView_);
  }
  // The view may hold the last references to a replaced crawl's lists.
  if (dropped) releaseInBackground([dropped = std::move(dropped)]() mutable { dropped.reset(); });
  return lk;
}

AppState::ChangeStamp AppState::changeStamp() const { return {changes_.load(), inlinks_.generation()}; }

std::shared_ptr<const void> AppState::keptCurrentView() const {
  const ChangeStamp now = changeStamp();
  std::lock_guard<std::mutex> kept(keptViewMu_);
  if (keptView_ && keptViewAt_ == now) return keptView_;
  return nullptr;
}

void AppState::keepCurrentView(std::shared_ptr<const void> view, ChangeStamp at) const {
  std::shared_ptr<const void> replaced;
  {
    std::lock_guard<std::mutex> kept(keptViewMu_);
    // A change counts itself before it takes this lock to drop the kept view, so a view made
    // before a change never outlives it.
    if (changeStamp() != at) return;
    replaced.swap(keptView_);
    keptView_ = std::move(view);
    keptViewAt_ = at;
  }
}

// ---- Running flag and stop signal -----------------------------------------------------------

bool AppState::claimCrawl() {
  WriteLock lk = lockForChange();
  int32_t idle = 0;
  if (!running_.compare_exchange_strong(idle, 1)) return false;
  f_.doneFlag = false;
  f_.doneData = nullptr;
  f_.logs.clear();
  f_.progress = {{"msg", "Инициализация..."}, {"crawling", true}, {"pct", 0}};
  f_.stop = std::make_shared<StopSignal>();
  return true;
}

StopView AppState::currentStopChannel() const {
  ReadLock lk(mu_);
  return f_.stop;
}

bool AppState::requestStop() {
  WriteLock lk = lockForChange();
  if (!f_.stop) return false;
  return f_.stop->close();
}

// ---- Appends and replaces -------------------------------------------------------------------

void AppState::reset() {
  Fields old;  // the previous crawl's tables, freed after the lock is released
  {
    WriteLock lk = lockForChange();
    old.internal.swap(f_.internal);
    old.external.swap(f_.external);
    old.errors.swap(f_.errors);
    old.titleDupes.swap(f_.titleDupes);
    old.descDupes.swap(f_.descDupes);
    old.links.swap(f_.links);
    old.redirectIssues.swap(f_.redirectIssues);
    old.canonicalIssues.swap(f_.canonicalIssues);
    old.hreflangIssues.swap(f_.hreflangIssues);
    old.sitemapIssues.swap(f_.sitemapIssues);
    old.issues.swap(f_.issues);
    std::swap(old.compare, f_.compare);
    std::swap(old.settings, f_.settings);
    old.logs.swap(f_.logs);
    f_.progress = {{"msg", "Готов к запуску"}, {"crawling", false}, {"pct", 0}};
    f_.doneFlag = false;
    f_.doneData = nullptr;
  }
  inlinks_.Clear();
}

SharedPage AppState::storedForm(PageResult row) {
  shrinkBody(row);
  return std::make_shared<PageResult>(std::move(row));
}

SharedPage AppState::addInternal(PageResult row) {
  SharedPage p = storedForm(std::move(row));
  WriteLock lk = lockForChange();
  f_.internal.push_back(p);
  return p;
}

void AppState::addRows(std::span<const SharedPage> internal, std::span<const SharedPage> errors,
                       std::span<const std::string> logs) {
  if (internal.empty() && errors.empty() && logs.empty()) return;
  WriteLock lk = lockForChange();
  for (const SharedPage& p : internal) f_.internal.push_back(p);
  for (const SharedPage& p : errors) f_.errors.push_back(p);
  for (const std::string& line : logs) f_.appendLog(line);
}

void AppState::addError(PageResult row) { addError(std::make_shared<const PageResult>(std::move(row))); }

void AppState::addError(SharedPage row) {
  WriteLock lk = lockForChange();
  f_.errors.push_back(std::move(row));
}

void AppState::addExternal(PageResult row) {
  auto p = std::make_shared<const PageResult>(std::move(row));
  WriteLock lk = lockForChange();
  f_.external.push_back(std::move(p));
}

void AppState::addLinks(std::vector<LinkRecord> links) {
  if (links.empty()) return;
  WriteLock lk = lockForChange();
  f_.links.append(std::move(links));
}

void AppState::replaceLinks(std::vector<LinkRecord> links) { replaceLinks(LinkList(std::move(links))); }

void AppState::replaceLinks(LinkList links) {
  WriteLock lk = lockForChange();
  f_.links.swap(links);
  lk.unlock();  // the old records are freed outside the lock
}

void AppState::updateLinks(LinkList::View viewed, LinkList texts,
                           const std::function<void(LinkList::Stored&, LinkList&)>& update) {
  {
    WriteLock lk = lockForChange();
    if (f_.links.viewedAsIs(viewed)) {
      viewed = {};  // the records it held are then the stored list's alone, unless a reader holds them
      f_.links.updateInPlace(std::move(texts), update);
      return;
    }
  }
  texts.assignRecords(viewed.size(), [&](size_t k) {
    LinkList::Stored s = viewed.stored(k);
    update(s, texts);
    return s;
  });
  viewed = {};
  replaceLinks(std::move(texts));
}

void AppState::replaceIssueTables(std::vector<RedirectIssue> redirect, std::vector<CanonicalIssue> canonical,
                                  std::vector<HreflangIssue> hreflang, std::vector<SitemapIssue> sitemap) {
  WriteLock lk = lockForChange();
  f_.redirectIssues.swap(redirect);
  f_.canonicalIssues.swap(canonical);
  f_.hreflangIssues.swap(hreflang);
  f_.sitemapIssues.swap(sitemap);
  lk.unlock();  // the old tables are freed outside the lock
}

void AppState::replaceIssues(std::vector<IssueRecord> issues) {
  std::vector<IssueRecord> normalized = normalizedIssues(std::move(issues));
  std::vector<IssueRecord> reportCopy = normalized;
  WriteLock lk = lockForChange();
  f_.issues.swap(normalized);
  if (f_.reportPresent()) f_.report.Issues.swap(reportCopy);
  lk.unlock();
}

void AppState::replaceCompare(CompareReport compare) {
  WriteLock lk = lockForChange();
  std::swap(f_.compare, compare);
  lk.unlock();
}

void AppState::replaceInternalRows(std::vector<PageResult>& rows) {
  // The stored rows, the error rows and the duplicate tables depend on the given rows alone, so
  // they are built before the lock is taken; the stored copies are not shared with anyone until
  // they are published under the lock, which is where their inlink counts are written.
  std::vector<std::shared_ptr<PageResult>> fresh;
  fresh.reserve(rows.size());
  for (const PageResult& r : rows) fresh.push_back(std::make_shared<PageResult>(r));
  std::vector<SharedPage> shared(fresh.begin(), fresh.end());
  PageList errors;
  for (const SharedPage& p : shared)
    if (p->Status >= 400) errors.push_back(p);
  PageList titleDupes(titleDupeTable(shared));
  PageList descDupes(descDupeTable(shared));
  PageList stored(std::move(shared));

  WriteLock lk = lockForChange();
  inlinks_.countEach(
      rows.size(), [&](size_t i) -> const std::string& { return rows[i].URL; },
      [&](size_t i, int64_t n) {
        rows[i].Inlinks = n;
        fresh[i]->Inlinks = n;
      });
  f_.internal.swap(stored);
  f_.errors.swap(errors);
  f_.titleDupes.swap(titleDupes);
  f_.descDupes.swap(descDupes);
  if (f_.reportPresent()) {
    f_.report.Rows = SharedRowList(std::vector<SharedPage>(fresh.begin(), fresh.end()));
    f_.report.SiteInfo = f_.siteInfo;
  }
  lk.unlock();  // the previous rows are freed outside the lock
}

std::vector<PageResult> AppState::snapInternalForEnrichment() {
  std::vector<int64_t> counts;
  {
    PageRows counted = snapInternalRows();  // let go of before the rows are read below
    counts.reserve(counted.size());
    for (size_t i = 0; i < counted.size(); ++i) counts.push_back(counted.inlinks(i));
  }
  // A crawl's worth of rows is hundreds of megabytes (about 2 KB a row before its texts), made
  // here on one thread: its room is backed by huge pages before it is first touched.
  std::vector<PageResult> out;
  reserveElements(out, counts.size());
  out.resize(counts.size());
  // A row that only the page list holds lends its body to a scratch row while it is copied,
  // under the write lock so that nobody sees it without; any other row is copied whole and its
  // copy's body dropped. The lock is taken once per batch of rows, whose rows are copied on
  // several threads, each with a scratch row of its own.
  constexpr size_t kBatch = 2048;
  size_t copied = 0;
  while (copied < out.size()) {
    WriteLock lk = lockForChange();
    const size_t begin = copied;
    const size_t end = std::min(begin + kBatch, std::min(f_.internal.size(), out.size()));
    if (begin >= end) break;
    parallelRanges(end - begin, kRowsPerRange, [&](size_t from, size_t to) {
      PageResult body;
      size_t i = begin + from;
      f_.internal.forEachWithViews(begin + from, begin + to, [&](const SharedPage& row, bool inView) {
        PageResult& copy = out[i];
        if (!inView && row.use_count() == 1) {
          std::atomic_thread_fence(std::memory_order_acquire);
          PageResult& lender = const_cast<PageResult&>(*row);
          moveBody(body, lender);
          copy = lender;
          moveBody(lender, body);
        } else {
          copy = *row;
          dropBody(copy);
        }
        copy.Inlinks = counts[i];
        ++i;
      });
    });
    copied = end;
  }
  out.resize(copied);
  return out;
}

void AppState::replaceEnrichedInternalRows(std::vector<PageResult> rows) {
  WriteLock lk = lockForChange();
  // The tables that hold the old rows let go of them first: a row that only the page list holds
  // then takes the enriched row's fields where it is, keeping its body, instead of having a new
  // row made beside it (a crawl's worth of rows at once) that its body is moved or copied to.
  {
    PageList errors, titleDupes, descDupes;
    f_.errors.swap(errors);
    f_.titleDupes.swap(titleDupes);
    f_.descDupes.swap(descDupes);
  }
  const bool report = f_.reportPresent();
  if (report) f_.report.Rows.clear();

  std::vector<SharedPage> shared(rows.size());
  // The rows up to the first whose address differs from the stored row's (all of them, unless
  // the list changed since the copies) take their bodies from the stored rows in place, on
  // several threads.
  size_t i = 0;
  if (f_.internal.size() == rows.size()) {
    while (i < rows.size() && f_.internal.at(i)->URL == rows[i].URL) ++i;
  }
  const bool aligned = i == rows.size();
  parallelRanges(i, kRowsPerRange, [&](size_t from, size_t to) {
    size_t k = from;
    f_.internal.forEachWithViews(from, to, [&](const SharedPage& old, bool inView) {
      if (!inView && old.use_count() == 1) {
        // Reachable through the page list alone, which is about to drop it.
        std::atomic_thread_fence(std::memory_order_acquire);
        PageResult& kept = const_cast<PageResult&>(*old);
        moveBody(rows[k], kept);
        kept = std::move(rows[k]);
        shared[k] = old;
      } else {
        copyBody(rows[k], *old);
        shared[k] = std::make_shared<PageResult>(std::move(rows[k]));
      }
      ++k;
    });
  });
  if (!aligned) {
    // The list changed since the copy was taken: bodies are found by URL (first row of a URL).
    std::unordered_map<std::string_view, const PageResult*> byURL;
    f_.internal.forEachWithViews([&](const SharedPage& old, bool) { byURL.try_emplace(old->URL, old.get()); });
    for (size_t k = i; k < rows.size(); ++k) {
      auto it = byURL.find(rows[k].URL);
      if (it != byURL.end()) copyBody(rows[k], *it->second);
      shared[k] = std::make_shared<PageResult>(std::move(rows[k]));
    }
  }
  inlinks_.countEach(
      shared.size(), [&](size_t k) -> const std::string& { return shared[k]->URL; },
      [&](size_t k, int64_t n) { const_cast<PageResult&>(*shared[k]).Inlinks = n; });

  // The tables of the stored rows, the two duplicate tables built on two threads.
  PageList errors;
  for (const SharedPage& p : shared)
    if (p->Status >= 400) errors.push_back(p);
  std::vector<SharedPage> dupes[2];
  parallelRanges(2, 1, [&](size_t table, size_t) {
    dupes[table] = table == 0 ? titleDupeTable(shared) : descDupeTable(shared);
  });
  f_.errors.swap(errors);
  f_.titleDupes = PageList(std::move(dupes[0]));
  f_.descDupes = PageList(std::move(dupes[1]));
  if (report) {
    f_.report.Rows = SharedRowList(shared);
    f_.report.SiteInfo = f_.siteInfo;
  }
  // A list of its own (not the old one's chunks), so that what was worked out from the old list
  // is not taken for this one's.
  PageList stored(std::move(shared));
  f_.internal.swap(stored);
  lk.unlock();
  // The previous rows (a crawl's worth of them, less those kept) are freed on the release thread.
  releaseInBackground([previous = std::make_shared<PageList>(std::move(stored))] {});
}

// ---- Copies ---------------------------------------------------------------------------------

std::vector<LinkRecord> AppState::snapLinks() const { return linksView().toVector(); }

LinkList::View AppState::linksView() const {
  ReadLock lk(mu_);
  return f_.links.view();
}

IssueTables AppState::snapIssueTables() const {
  ReadLock lk(mu_);
  return {f_.redirectIssues, f_.canonicalIssues, f_.hreflangIssues, f_.sitemapIssues};
}

std::vector<IssueRecord> AppState::snapIssues() const {
  ReadLock lk(mu_);
  return f_.issues;
}

CompareReport AppState::snapCompare() const {
  ReadLock lk(mu_);
  return f_.compare;
}

PageRows AppState::countedRows(const PageList::View& list, uint64_t version, CountCache& cache, size_t offset,
                               size_t limit) const {
  size_t begin = std::min(offset, list.size());
  size_t n = std::min(limit, list.size() - begin);
  uint64_t generation = inlinks_.generation();
  PageRows::Counts earlier;  // counts of the first rows of the same list against the same registry
  {
    std::lock_guard<std::mutex> lk(countCacheMu_);
    if (cache.counts && cache.listVersion == version && cache.registryGeneration == generation &&
        cache.counts->size() == list.size())
      return PageRows(list, begin, n, cache.counts, begin);
    // The list only grows: while its first chunk is the one counted, its first rows are too.
    if (cache.counts && cache.registryGeneration == generation && cache.listIdentity == list.identity() &&
        !cache.list.expired() && cache.counts->size() < list.size()) {
      earlier = cache.counts;
    }
  }
  const bool whole = begin == 0 && n == list.size();
  std::shared_ptr<std::vector<int64_t>> counts;
  size_t from = 0;
  if (whole && earlier) {
    counts = std::make_shared<std::vector<int64_t>>();
    counts->reserve(n);
    counts->assign(earlier->begin(), earlier->end());
    from = counts->size();
    counts->resize(n);
  } else {
    counts = std::make_shared<std::vector<int64_t>>(n);
  }
  inlinks_.countEach(
      n - from, [&](size_t i) -> const std::string& { return list[begin + from + i]->URL; },
      [&](size_t i, int64_t c) { (*counts)[from + i] = c; });
  // Kept only when the whole list was counted against one unchanged registry.
  if (whole && inlinks_.generation() == generation) {
    std::lock_guard<std::mutex> lk(countCacheMu_);
    cache = {version, generation, counts, list.identityHandle(), list.identity()};
  }
  return PageRows(list, begin, n, std::move(counts), 0);
}

PageRows AppState::snapInternalRows(size_t offset, size_t limit) const {
  PageList::View view;
  uint64_t version = 0;
  {
    ReadLock lk(mu_);
    view = f_.internal.view();
    version = f_.internal.version();
  }
  return countedRows(view, version, internalCounts_, offset, limit);
}

PageRows AppState::snapExternalRows(size_t offset, size_t limit) const {
  PageList::View view;
  {
    ReadLock lk(mu_);
    view = f_.external.view();
  }
  size_t begin = std::min(offset, view.size());
  size_t n = std::min(limit, view.size() - begin);
  return PageRows(std::move(view), begin, n);
}

std::vector<PageResult> AppState::snapInternal() const { return toPages(snapInternalRows()); }

std::vector<PageResult> AppState::snapExternal() const { return toPages(snapExternalRows()); }

RowCounts AppState::counts() const {
  ReadLock lk(mu_);
  return {static_cast<int64_t>(f_.internal.size()), static_cast<int64_t>(f_.errors.size()),
          static_cast<int64_t>(f_.external.size())};
}

FullSnapshotRows AppState::fullSnapshotRows() const {
  FullSnapshotRows out;
  PageList::View internal, errors, titleDupes, descDupes, external;
  uint64_t vInternal = 0, vErrors = 0, vTitle = 0, vDesc = 0;
  {
    ReadLock lk(mu_);
    out.siteInfo = f_.siteInfo;
    internal = f_.internal.view();
    errors = f_.errors.view();
    titleDupes = f_.titleDupes.view();
    descDupes = f_.descDupes.view();
    external = f_.external.view();
    vInternal = f_.internal.version();
    vErrors = f_.errors.version();
    vTitle = f_.titleDupes.version();
    vDesc = f_.descDupes.version();
  }
  // Inlink counts are read outside the state's lock so that a long count holds back no writer.
  out.internal = countedRows(internal, vInternal, internalCounts_, 0, kAll);
  out.errors = countedRows(errors, vErrors, errorCounts_, 0, kAll);
  out.titleDupes = countedRows(titleDupes, vTitle, titleDupeCounts_, 0, kAll);
  out.descDupes = countedRows(descDupes, vDesc, descDupeCounts_, 0, kAll);
  size_t n = external.size();
  out.external = PageRows(std::move(external), 0, n);
  return out;
}

FullSnapshot AppState::fullSnapshot() const {
  FullSnapshotRows rows = fullSnapshotRows();
  return {std::move(rows.siteInfo), toPages(rows.internal), toPages(rows.errors), toPages(rows.titleDupes),
          toPages(rows.descDupes), toPages(rows.external)};
}

// ---- Process-wide objects -------------------------------------------------------------------

InlinkRegistry& inlinkRegistry() {
  static InlinkRegistry registry;
  return registry;
}

AppState& appState() {
  static AppState state(inlinkRegistry());
  return state;
}

}  // namespace zv
