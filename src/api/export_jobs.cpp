/*
 * Runs report exports in the background and keeps a table of their progress. startExportJob
 * fetches the crawl's data, records a queued job and launches runExportJob, which writes the
 * document or workbook and moves the record on through updateExportJob; clients poll copies
 * through exportJobStatus. The mutex guards the records and the counter, and is not held while
 * data is fetched or files are written. A launched task works through the table's this pointer, so
 * the table has to outlive its tasks.
 */
#include "api/export_jobs.h"

#include "api/crawl_view.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/utf8.h"
#include "report/docx_writer.h"
#include "report/full_report.h"
#include "report/template_store.h"
#include "state/open.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"

namespace zv {

const Error errExportNoData = Error::New("no data");

namespace {

constexpr std::string_view kQueued = "queued";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kDone = "done";
constexpr std::string_view kFailed = "error";

// Pruning removes only records in these two states, so a job still queued or running keeps its
// record.
bool finished(const exportJob& j) { return j.Status == kDone || j.Status == kFailed; }

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A hidden name beside path for the bytes before they are complete.
std::string hiddenTemporaryBeside(const std::string& path) {
  // The result stays in the same folder, so the later rename does not cross file systems:
  // "audits/site_full.xlsx" gives "audits/.site_full.xlsx.part".
  const std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

}  // namespace

void write(json::Writer& w, const exportJob& j) {
  w.beginObject();
  w.field("id", j.ID);
  w.field("kind", j.Kind);
  w.field("status", j.Status);
  w.field("progress", j.Progress);
  w.field("message", j.Message);
  // Path, filename and error are left out while empty, so a client finds a path only once the
  // export has succeeded.
  w.field("path", j.Path, json::Emit::OmitEmpty);
  w.field("filename", j.Filename, json::Emit::OmitEmpty);
  w.field("error", j.Error, json::Emit::OmitEmpty);
  w.field("created", j.Created);
  w.field("updated", j.Updated);
  w.endObject();
}

ExportJobTable::ExportJobTable(DataSource source, Clock clock, Launcher launch, Opener open)
    : source_(std::move(source)), clock_(std::move(clock)), launch_(std::move(launch)), open_(std::move(open)) {
  // A null clock, launcher or opener is replaced by the real one. A null source gets no
  // replacement; starting a job then fails with errExportNoData.
  if (!clock_) clock_ = unixNow;
  if (!launch_) {
    launch_ = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  }
  if (!open_) open_ = [](const std::string& path) { openFilePath(path); };
}

size_t ExportJobTable::size() const {
  std::lock_guard lk(mu_);
  return jobs_.size();
}

int64_t ExportJobTable::counter() const {
  std::lock_guard lk(mu_);
  return counter_;
}

// The caller holds the mutex. Finished jobs not updated for more than kKeepSeconds go first.
void ExportJobTable::pruneExportJobsLocked(int64_t now) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (finished(it->second) && it->second.Updated < now - kKeepSeconds) {
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  // The comparison includes equality because the caller adds one record right afterwards: a table
  // at exactly kMaxRecords loses its longest untouched finished job and is back at the limit after
  // the insert.
  while (jobs_.size() >= kMaxRecords) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (finished(it->second) && (oldest == jobs_.end() || it->second.Updated < oldest->second.Updated)) oldest = it;
    }
    // With no finished job left the loop has to stop; the table then grows past the limit instead
    // of dropping a live job.
    if (oldest == jobs_.end()) break;
    jobs_.erase(oldest);
  }
}

Result<exportJob> ExportJobTable::startExportJob(const std::string& kindIn, bool open, const std::string& crawlIDIn) {
  // " XLSX " and "xlsx" name the same kind, and a blank one means the standard document.
  std::string kind = utf8::toLower(utf8::trimSpace(kindIn));
  if (kind.empty()) kind = "standard-docx";
  const std::string crawlID = utf8::trim(crawlIDIn);

  // The data is fetched before a record exists, so a failure goes straight back to the caller and
  // leaves no job behind.
  Result<ExportJobData> data = source_ ? source_(crawlID) : Result<ExportJobData>(errExportNoData);
  if (!data.ok()) return data.err;
  if (data.value.internalPages == 0) return errExportNoData;

  const int64_t now = clock_();
  exportJob made;
  {
    std::lock_guard lk(mu_);
    pruneExportJobsLocked(now);
    ++counter_;
    // The counter keeps ids apart within one second: the third job at second 1700000000 is
    // "exp-1700000000-3".
    made.ID = "exp-" + std::to_string(now) + "-" + std::to_string(counter_);
    made.Kind = kind;
    made.Status = kQueued;
    made.Progress = 1;
    made.Message = "Экспорт поставлен в очередь";
    made.Created = made.Updated = now;
    // The record has to be in the table before the launch, because updateExportJob ignores an id
    // it does not find.
    jobs_[made.ID] = made;
  }
  // std::function needs a copyable callable; the shared pointer lets copies of the task refer to
  // the same data.
  auto owned = std::make_shared<ExportJobData>(std::move(data.value));
  launch_([this, id = made.ID, kind, open, owned] { runExportJob(id, kind, open, *owned); });
  return made;
}

bool ExportJobTable::exportJobStatus(const std::string& id, exportJob& out) const {
  std::lock_guard lk(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  out = it->second;
  return true;
}

// Changes only what it is given: a negative progress and an empty message or path leave the old
// values. An error is applied after the status and therefore overrides it with the failed state.
void ExportJobTable::updateExportJob(const std::string& id, const std::string& status, int64_t progress,
                                     const std::string& message, const zv::Error& err, const std::string& path) {
  const int64_t now = clock_();
  std::lock_guard lk(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  exportJob& j = it->second;
  j.Status = status;
  if (progress >= 0) j.Progress = progress;
  if (!message.empty()) j.Message = message;
  if (err) {
    j.Error = err.text();
    j.Status = kFailed;
  }
  if (!path.empty()) {
    j.Path = path;
    j.Filename = std::filesystem::path(path).filename().string();
  }
  j.Updated = now;
}

void ExportJobTable::runExportJob(const std::string& id, const std::string& kind, bool open, const ExportJobData& data) {
  // A kind that is neither of these two produces the standard document.
  const bool workbook = kind == "xlsx";
  const bool full = kind == "full-docx";
  Result<std::string> out;
  // An exception leaving a detached thread's function would end the process, so one thrown by the
  // export becomes an error result and the job is marked as failed.
  try {
    updateExportJob(id, std::string(kRunning), 8, "Собираю данные аудита", {}, "");
    out = workbook ? exportAuditXLSXJob(id, data) : exportAuditDOCXJob(id, full, data);
  } catch (const std::exception& e) {
    out = Error::New(e.what());
  } catch (...) {
    out = Error::New("export failed");
  }
  if (!out.ok()) {
    updateExportJob(id, std::string(kFailed), 100, workbook ? "Ошибка XLSX" : "Ошибка DOCX", out.err, "");
    return;
  }
  // The open flag acts on documents only, and the opener is called before the job is reported as
  // done.
  if (!workbook && open) open_(out.value);
  updateExportJob(id, std::string(kDone), 100,
                  workbook ? "XLSX готов" : full ? "Полный DOCX готов" : "Стандартный DOCX готов", {}, out.value);
}

std::string ExportJobTable::baseName(const std::string& siteURL) const {
  return folder_.empty() ? auditBaseName(siteURL) : auditBaseNameIn(folder_, siteURL);
}

Result<std::string> ExportJobTable::exportAuditDOCXJob(const std::string& id, bool full, const ExportJobData& data) {
  if (data.report.Rows.empty()) return errExportNoData;
  updateExportJob(id, std::string(kRunning), 35, "Рендерю DOCX шаблон", {}, "");
  const std::string text = full ? buildFullReportText(data.report) : buildReportText(data.report);
  StringSink doc;
  // The document is built completely in memory, so a failure here has not touched the target file.
  if (Error e = generateDocxToWriter(doc, text)) return e;
  const std::string base = baseName(data.siteURL);
  const std::string path = base + (full ? "_full_report.docx" : "_report.docx");
  updateExportJob(id, std::string(kRunning), 75, "Записываю файл", {}, "");
  // Written beside under a hidden name and renamed, so a failed write leaves nothing behind.
  if (Error e = writeFileAtomically(path, doc.data, 0644)) return e;
  // The plain text beside the standard report is an extra: if writing it fails, the export still
  // succeeds.
  if (!full) (void)writeFileAtomically(base + "_report.txt", text, 0644);
  return path;
}

// The empty id asks the source for the current crawl. No record is created here, so progress shows
// only if the given id already has one.
Result<std::string> ExportJobTable::exportCurrentAuditDOCXJob(const std::string& id, bool full) {
  Result<ExportJobData> data = source_ ? source_("") : Result<ExportJobData>(errExportNoData);
  if (!data.ok()) return data.err;
  return exportAuditDOCXJob(id, full, data.value);
}

Result<std::string> ExportJobTable::exportAuditXLSXJob(const std::string& id, const ExportJobData& data) {
  if (data.internalPages == 0) return errExportNoData;
  const std::string path = baseName(data.siteURL) + "_full.xlsx";
  updateExportJob(id, std::string(kRunning), 35, "Формирую листы XLSX", {}, "");
  const std::string temporary = hiddenTemporaryBeside(path);
  Error e = data.workbook ? data.workbook(temporary) : exportAuditXLSX(temporary, workbookSource{});
  if (!e) {
    std::error_code ec;
    // A failure to set the permissions does not count: rename sets the same error code anew, and
    // its outcome alone decides.
    std::filesystem::permissions(temporary, std::filesystem::perms(0644), ec);
    std::filesystem::rename(temporary, path, ec);
    if (ec) e = osError("rename", path, ec.value());
  }
  if (e) {
    std::error_code ec;
    // The unfinished file is removed without looking at the outcome, so the first error is the one
    // returned.
    std::filesystem::remove(temporary, ec);
    return e;
  }
  return path;
}

workbookView workbookViewOf(const CrawlDataView& view) {
  // The values are matched by position, so their order has to follow the fields of workbookView.
  return {view.SiteInfo,       view.Internal,        view.External,       view.Links,         view.Issues,
          view.RedirectIssues, view.CanonicalIssues, view.HreflangIssues, view.SitemapIssues};
}

namespace {

// The crawl's view: the current crawl, or the stored crawl of the id.
Result<ExportJobData> viewExportData(const std::string& crawlID) {
  ViewPtr view;
  if (crawlID.empty()) {
    view = currentCrawlDataView();
  } else {
    Result<StoredView> stored = historyCrawlDataView(crawlID);
    if (!stored.ok()) return stored.err;
    view = std::move(stored.value.view);
  }
  ExportJobData d;
  d.siteURL = view->siteURL();
  d.report = view->auditReport();
  d.internalPages = view->Internal.size();
  // The lambda holds its own pointer to the view, which keeps the rows alive until the job is
  // over, whatever else lets go of them.
  d.workbook = [view](const std::string& path) { return exportAuditXLSX(path, workbookViewOf(*view)); };
  return d;
}

}  // namespace

ExportJobTable& exportJobs() {
  // Created on the first call and shared by the routes from then on; the three nulls select the
  // defaults.
  static ExportJobTable table(viewExportData, nullptr, nullptr, nullptr);
  return table;
}

}  // namespace zv
