#pragma once
// Background exports: a Word report or the audit workbook written by a task of its own while the
// page polls the job's status. One table per process holds the job records; one mutex guards
// the table and the job counter and is held only while a record is made, changed or copied.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "state/state.h"
#include "state/types.h"
#include "storage/xlsx_workbook.h"

namespace zv {

struct exportJob {
  std::string ID;
  std::string Kind;
  std::string Status;
  int64_t Progress = 0;
  std::string Message;
  std::string Path;
  std::string Filename;
  std::string Error;
  int64_t Created = 0;
  int64_t Updated = 0;
};
void write(json::Writer& w, const exportJob& j);

// What a job reads: its own copy of one crawl, taken when the job starts.
struct ExportJobData {
  std::string siteURL;
  // The report with the crawl's rows shared.
  StoredAuditReport report;
  // Writes the crawl's workbook at the path given.
  std::function<Error(const std::string& path)> workbook;
  // Internal pages of the crawl (a job needs at least one).
  size_t internalPages = 0;
};

// The error of a start without internal pages, and of a Word export of a report without rows.
extern const Error errExportNoData;

class ExportJobTable {
 public:
  // Gives the data of the current crawl (empty crawl id) or of the stored crawl of that id.
  using DataSource = std::function<Result<ExportJobData>(const std::string& crawlID)>;
  // The current time in whole Unix seconds; replaced in tests.
  using Clock = std::function<int64_t()>;
  // Runs a job's task; the default starts a detached thread.
  using Launcher = std::function<void(std::function<void()>)>;
  // Opens a finished Word file.
  using Opener = std::function<void(const std::string& path)>;

  static constexpr int64_t kKeepSeconds = 3600;
  static constexpr size_t kMaxRecords = 128;

  ExportJobTable(DataSource source, Clock clock, Launcher launch, Opener open);

  // Makes and queues a job, starts its task and gives the record as made.
  Result<exportJob> startExportJob(const std::string& kind, bool open, const std::string& crawlID);
  // A copy of the record; false when the table does not hold the id.
  bool exportJobStatus(const std::string& id, exportJob& out) const;
  void updateExportJob(const std::string& id, const std::string& status, int64_t progress, const std::string& message,
                       const zv::Error& err, const std::string& path);

  // The body of a job's task; the task owns data.
  void runExportJob(const std::string& id, const std::string& kind, bool open, const ExportJobData& data);
  Result<std::string> exportAuditDOCXJob(const std::string& id, bool full, const ExportJobData& data);
  Result<std::string> exportAuditXLSXJob(const std::string& id, const ExportJobData& data);
  // The Word export over the current crawl without a record (an empty id changes none).
  Result<std::string> exportCurrentAuditDOCXJob(const std::string& id, bool full);

  // The audits folder the files go to (the program's own unless set).
  void setFolder(std::string dir) { folder_ = std::move(dir); }

  size_t size() const;
  int64_t counter() const;

 private:
  void pruneExportJobsLocked(int64_t now);
  std::string baseName(const std::string& siteURL) const;

  DataSource source_;
  Clock clock_;
  Launcher launch_;
  Opener open_;
  std::string folder_;

  mutable std::mutex mu_;
  std::map<std::string, exportJob> jobs_;
  int64_t counter_ = 0;
};

struct CrawlDataView;
// The workbook's tables where the crawl data view holds them; the view must outlive the result.
workbookView workbookViewOf(const CrawlDataView& view);

// The process-wide table over the current crawl and the stored crawls.
ExportJobTable& exportJobs();

}  // namespace zv
