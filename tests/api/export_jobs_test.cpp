// Background exports through the job table: ids, kinds, steps, files, failures and pruning, with
// the clock and the task launcher in the test's hands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "api/export_jobs.h"
#include "storage/test_folder.h"

namespace zv {
namespace {

using testing_support::TestFolder;

// Gives one crawled page in the two forms a job needs: a report for the Word files and a callback
// that writes the workbook. The page count is a separate field, so a test can empty the rows and
// leave the count, or the other way round.
ExportJobData sampleData(std::string site = "https://shop.test/") {
  ExportJobData d;
  d.siteURL = site;
  AuditReport report;
  report.SiteURL = site;
  PageResult p;
  p.URL = site;
  p.Status = 200;
  p.Title = "Главная";
  report.Rows.push_back(p);
  d.report = StoredAuditReport(std::move(report));
  // The page is captured by value because the callback runs after this function has returned.
  d.workbook = [p](const std::string& path) {
    workbookSource w;
    w.Internal.push_back(p);
    return exportAuditXLSX(path, w);
  };
  d.internalPages = 1;
  return d;
}

// Collects bare file names into a set, so comparisons do not depend on the order in which the
// folder is listed.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Holds a job table whose data source, clock, launcher and file opener are all under the test's
// control. The table is declared last because its callbacks use the members above it: they are
// constructed before it and destroyed after it.
struct Fixture {
  TestFolder dir;
  int64_t now = 1'700'000'000;
  ExportJobData data = sampleData();
  bool deferTasks = false;
  std::vector<std::function<void()>> pending;
  std::vector<std::string> opened;
  ExportJobTable table{[this](const std::string& id) -> Result<ExportJobData> {
                         // Any non-empty crawl ID fails, and an empty one gives a copy of data as
                         // it stands at the call, so a test must change data before starting a
                         // job.
                         if (!id.empty()) return Error::New("stored crawl " + id + " not found");
                         return data;
                       },
                       [this] { return now; },
                       [this](std::function<void()> task) {
                         // Without deferral the task runs inside startExportJob, and the job is
                         // finished when that call returns. With deferral the job stays queued
                         // until the test runs the stored task.
                         if (deferTasks) {
                           pending.push_back(std::move(task));
                         } else {
                           task();
                         }
                       },
                       [this](const std::string& path) { opened.push_back(path); }};
  Fixture() { table.setFolder(dir.path()); }

  // An unknown ID is recorded as a failure, but the test goes on with a default record.
  exportJob status(const std::string& id) {
    exportJob j;
    EXPECT_TRUE(table.exportJobStatus(id, j)) << id;
    return j;
  }
};

TEST(ExportJobs, StartMakesAQueuedRecordWithKindAndCounter) {
  Fixture f;
  f.deferTasks = true;
  struct Case {
    std::string kind, expected;
  };
  // The kind is trimmed and lowercased, and an empty one becomes standard-docx. "pdf" stays as it
  // is in the record, although the next test shows that it yields the standard Word files.
  const Case cases[] = {{"", "standard-docx"}, {" XLSX ", "xlsx"}, {"pdf", "pdf"}, {"Full-DOCX", "full-docx"}};
  int n = 0;
  for (const auto& c : cases) {
    Result<exportJob> j = f.table.startExportJob(c.kind, false, "");
    ASSERT_TRUE(j.ok()) << c.kind;
    ++n;
    EXPECT_EQ(j.value.ID, "exp-1700000000-" + std::to_string(n));
    EXPECT_EQ(j.value.Kind, c.expected);
    EXPECT_EQ(j.value.Status, "queued");
    EXPECT_EQ(j.value.Progress, 1);
    EXPECT_EQ(j.value.Message, "Экспорт поставлен в очередь");
    EXPECT_EQ(j.value.Created, f.now);
    EXPECT_EQ(j.value.Updated, f.now);
  }
  // The job is still queued because its task was deferred. Path, filename and error are empty at
  // this point, and their keys are absent from the text.
  EXPECT_EQ(json::toJSON(f.status("exp-1700000000-1")),
            R"({"id":"exp-1700000000-1","kind":"standard-docx","status":"queued","progress":1,)"
            R"("message":"Экспорт поставлен в очередь","created":1700000000,"updated":1700000000})");

  // Neither refusal below, for a crawl without pages or for an unknown crawl ID, uses up a number
  // or leaves a record, so counter and size stay at the four accepted jobs.
  f.data.internalPages = 0;
  Result<exportJob> none = f.table.startExportJob("", false, "");
  ASSERT_TRUE(none.err.is(errExportNoData));
  EXPECT_EQ(none.err.text(), "no data");
  EXPECT_FALSE(f.table.startExportJob("", false, "crawl-x").ok());
  EXPECT_EQ(f.table.counter(), 4);
  EXPECT_EQ(f.table.size(), 4u);
}

TEST(ExportJobs, FinishedJobsLeaveTheirFiles) {
  struct Case {
    std::string kind;
    std::string message;
    std::vector<std::string> suffixes;
  };
  const Case cases[] = {
      {"", "Стандартный DOCX готов", {"_report.docx", "_report.txt"}},
      {"pdf", "Стандартный DOCX готов", {"_report.docx", "_report.txt"}},
      {"full-docx", "Полный DOCX готов", {"_full_report.docx"}},
      {"xlsx", "XLSX готов", {"_full.xlsx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Fixture f;
    // The task runs inside this call, so the status read next is already the final one.
    Result<exportJob> made = f.table.startExportJob(c.kind, true, "");
    ASSERT_TRUE(made.ok());
    const exportJob j = f.status(made.value.ID);
    EXPECT_EQ(j.Status, "done");
    EXPECT_EQ(j.Progress, 100);
    EXPECT_EQ(j.Message, c.message);
    EXPECT_EQ(j.Error, "");
    EXPECT_GE(j.Updated, j.Created);
    EXPECT_EQ(std::filesystem::path(j.Path).parent_path(), std::filesystem::path(f.dir.path()));
    EXPECT_EQ(j.Filename, std::filesystem::path(j.Path).filename().string());
    EXPECT_TRUE(j.Filename.starts_with("shop.test_"));
    const std::set<std::string> files = filesIn(f.dir.path());
    ASSERT_EQ(files.size(), c.suffixes.size());
    for (const auto& s : c.suffixes) {
      // The first suffix belongs to the file named in the record. Cutting it off leaves the stem
      // the job's files share: a name ending in "_report.docx" loses that ending and gains
      // "_report.txt" for the companion file.
      const std::string want = j.Filename.substr(0, j.Filename.size() - c.suffixes[0].size()) + s;
      EXPECT_TRUE(files.count(want)) << want;
      // The mode must be exactly 0644: the owner reads and writes, everyone else only reads.
      EXPECT_EQ(std::filesystem::status(f.dir.file(want)).permissions() & std::filesystem::perms::all,
                std::filesystem::perms(0644));
    }
    // Only Word files are opened.
    EXPECT_EQ(f.opened.size(), c.kind == "xlsx" ? 0u : 1u);
  }
}

// Four jobs for the same site run at once while the test's clock stands still, so equal sites and
// equal times must still lead to different file names.
TEST(ExportJobs, ConcurrentJobsWriteDistinctFiles) {
  Fixture f;
  f.deferTasks = true;
  // Even turns start a standard export and odd turns a full one. Two standard jobs with two files
  // each and two full jobs with one file each make the six files counted at the end.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.table.startExportJob(i % 2 ? "full-docx" : "", false, "").ok());
  std::vector<std::thread> threads;
  for (auto& task : f.pending) threads.emplace_back(task);
  // Every thread is joined before statuses and files are read, so only finished jobs are looked
  // at.
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (int i = 1; i <= 4; ++i) {
    const exportJob j = f.status("exp-1700000000-" + std::to_string(i));
    EXPECT_EQ(j.Status, "done");
    paths.insert(j.Path);
  }
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(filesIn(f.dir.path()).size(), 6u);
}

TEST(ExportJobs, FailedJobEndsInErrorAndLeavesNothing) {
  for (const std::string kind : {"", "xlsx"}) {
    SCOPED_TRACE(kind);
    Fixture f;
    // A regular file stands where the export folder should be, so nothing can be created beneath
    // it and the job fails while writing, not at the start.
    const std::string blocked = f.dir.file("not-a-folder");
    std::ofstream(blocked) << "x";
    f.table.setFolder(blocked);
    Result<exportJob> made = f.table.startExportJob(kind, true, "");
    ASSERT_TRUE(made.ok());
    const exportJob j = f.status(made.value.ID);
    EXPECT_EQ(j.Status, "error");
    // Progress reaches 100 on failure too, so it marks the end of a job and not its success; only
    // the status tells the two apart.
    EXPECT_EQ(j.Progress, 100);
    EXPECT_EQ(j.Message, kind == "xlsx" ? "Ошибка XLSX" : "Ошибка DOCX");
    EXPECT_NE(j.Error, "");
    EXPECT_EQ(j.Path, "");
    EXPECT_EQ(j.Filename, "");
    EXPECT_EQ(filesIn(f.dir.path()), (std::set<std::string>{"not-a-folder"}));
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(json::toJSON(j).find("\"path\""), std::string::npos);
  }
  // A report without rows fails the Word export with "no data".
  Fixture f;
  // The rows are emptied but the page count stays at 1, so the start is accepted and the failure
  // appears inside the job.
  f.data.report.Rows.clear();
  Result<exportJob> made = f.table.startExportJob("", false, "");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(f.status(made.value.ID).Error, "no data");
}

TEST(ExportJobs, PruningByAgeAndByCount) {
  {
    Fixture f;
    const std::string first = f.table.startExportJob("", false, "").value.ID;
    // The three starts fall at 0, 3600 and 3601 seconds. A record exactly 3600 seconds old is
    // kept, so the age limit is exclusive; at the third start the second record is only one second
    // old.
    f.now += 3600;
    const std::string second = f.table.startExportJob("", false, "").value.ID;
    exportJob j;
    EXPECT_TRUE(f.table.exportJobStatus(first, j));  // 3600 s old: kept
    f.now += 1;
    f.table.startExportJob("", false, "");
    EXPECT_FALSE(f.table.exportJobStatus(first, j));  // 3601 s old: dropped
    EXPECT_TRUE(f.table.exportJobStatus(second, j));
  }
  {
    // 130 finished records: the oldest go until 127 remain, then the new one is added.
    Fixture f;
    // Deferring keeps all 130 jobs unfinished, which lets the table grow past its usual size.
    f.deferTasks = true;
    for (int i = 0; i < 130; ++i) ASSERT_TRUE(f.table.startExportJob("xlsx", false, "").ok());
    EXPECT_EQ(f.table.size(), 130u);  // unfinished records are never dropped
    // All records were created in the same second, so the clock moves before each task to give
    // each a different finishing time. Job 1 finishes first and is the oldest. The whole loop
    // takes 130 seconds of test time, well below the age limit.
    for (auto& task : f.pending) {
      ++f.now;
      task();
    }
    f.pending.clear();
    ASSERT_TRUE(f.table.startExportJob("xlsx", false, "").ok());
    // Three of the 130 go, 127 remain and the new one makes 128; the dropped ones are jobs 1 to 3.
    EXPECT_EQ(f.table.size(), 128u);
    exportJob j;
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(f.table.exportJobStatus("exp-1700000000-" + std::to_string(i), j));
    EXPECT_TRUE(f.table.exportJobStatus("exp-1700000000-4", j));
    // The counter counts starts and does not go back when records are dropped, so IDs do not
    // repeat.
    EXPECT_EQ(f.table.counter(), 131);
  }
}

TEST(ExportJobs, HostsGiveSafeNamesInsideTheFolder) {
  // These sites carry a double dot, percent-encoded slashes, quote marks, or no address form at
  // all. Each must still give a plain file name directly in the export folder, without separators
  // and without a leading dot.
  for (const std::string site : {"https://a..b/", "https://x%2F..%2Fy/", "https://q\"uote'/", "not an address"}) {
    SCOPED_TRACE(site);
    Fixture f;
    f.data = sampleData(site);
    Result<exportJob> made = f.table.startExportJob("full-docx", false, "");
    ASSERT_TRUE(made.ok());
    const exportJob j = f.status(made.value.ID);
    ASSERT_EQ(j.Status, "done") << j.Error;
    EXPECT_EQ(std::filesystem::path(j.Path).parent_path(), std::filesystem::path(f.dir.path()));
    EXPECT_EQ(j.Filename.find_first_of("/\\"), std::string::npos) << j.Filename;
    EXPECT_FALSE(j.Filename.starts_with("."));
  }
}

}  // namespace
}  // namespace zv
