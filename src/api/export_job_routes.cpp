/*
 * Starts background exports and reports on them, leaving the jobs themselves to the shared table
 * behind exportJobs(). The start answer carries the queued job with its id, which the client
 * passes to the status route to follow the progress.
 */
#include "api/export_job_routes.h"

#include "api/answers.h"
#include "api/export_jobs.h"
#include "api/crawl_view.h"

namespace zv {

namespace {

std::string jobAnswer(const exportJob& job) {
  json::Writer w;
  w.beginObject();
  w.field("job", job);
  w.field("ok", true);
  w.endObject();
  return w.take();
}

}  // namespace

void handleExportStart(http::ResponseWriter& w, http::Request& r) {
  // Fields that do not decode stay empty; a broken body is read as far as it goes.
  std::string kind, crawlID;
  bool open = false;
  json::Reader reader(r.body);
  reader.readObject([&](std::string_view key) {
    if (key == "kind") {
      reader.read(kind);
    } else if (key == "open") {
      reader.read(open);
    } else if (key == "crawl_id") {
      reader.read(crawlID);
    } else {
      // The value of an unknown key has to be consumed, or the reader would not stand at the next
      // key.
      reader.skip();
    }
  });
  Result<exportJob> job = exportJobs().startExportJob(kind, open, crawlID);
  if (!job.ok()) {
    // A missing stored crawl gives 404 here, a crawl without pages 400.
    writeCrawlViewError(w, job.err);
    return;
  }
  writeJSONText(w, jobAnswer(job.value));
}

void handleExportStatus(http::ResponseWriter& w, http::Request& r) {
  exportJob job;
  if (!exportJobs().exportJobStatus(r.query("id"), job)) {
    http::writeError(w, 404, "job not found");
    return;
  }
  writeJSONText(w, jobAnswer(job));
}

}  // namespace zv
