/*
 * Hands out the crawl's Word report and opens addresses and the audits folder on the desktop. The
 * save route leaves the writing to the export table and answers from the path it gets back; the
 * download route builds the document in memory from a copy of the state, sends it and then stores
 * it on disk. The two open routes give one fixed answer.
 */
#include "api/report_routes.h"

#include <filesystem>

#include "api/answers.h"
#include "api/export_jobs.h"
#include "platform/process.h"
#include "report/byte_sink.h"
#include "report/docx_writer.h"
#include "report/template_store.h"
#include "state/open.h"
#include "state/paths.h"
#include "state/state.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"

namespace zv {

// The result stands between quotes in a header, so a quote or line break must not survive. Bytes
// are checked one by one: a two-byte UTF-8 letter becomes "__".
std::string downloadNameHost(const std::string& baseURL) {
  std::string host = baseURLHostName(baseURL);
  for (char& c : host) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return host.empty() ? "audit" : host;
}

void handleSaveReport(http::ResponseWriter& w, http::Request& r) {
  Result<std::string> path = exportJobs().exportCurrentAuditDOCXJob("", false);
  if (!path.ok()) {
    http::writeError(w, 500, path.err.text());
    return;
  }
  if (r.query("open") == "1") openFilePath(path.value);
  writeFileAnswer(w, path.value);
}

void handleExportReport(http::ResponseWriter& w, http::Request&) {
  StoredAuditReport report;
  std::string baseURL;
  // One read, so that the address belongs to the report copied with it.
  appState().read([&](const AppState::Fields& f) {
    report = f.report;
    baseURL = f.baseURL;
  });
  report.Issues = appState().snapIssues();
  if (report.Rows.empty()) {
    http::writeError(w, 400, "no data");
    return;
  }
  const std::string text = buildReportText(report);
  // The whole document is made before a header is set: a failure can still answer 500, and the
  // length is known.
  StringSink doc;
  if (Error e = generateDocxToWriter(doc, text)) {
    http::writeError(w, 500, e.text());
    return;
  }
  auto& h = w.header();
  h.set("Content-Type", "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  h.set("Content-Disposition", "attachment; filename=\"" + downloadNameHost(baseURL) + "_report.docx\"");
  h.set("Content-Length", std::to_string(doc.data.size()));
  w.writeHeader(200);
  w.write(doc.data);
  // A copy stays in the audits folder; its failures do not change the answer.
  const std::string base = auditBaseName(baseURL);
  (void)writeFileAtomically(base + "_report.docx", doc.data, 0644);
  (void)writeFileAtomically(base + "_report.txt", text, 0644);
}

void handleOpenURL(http::ResponseWriter& w, http::Request& r) {
  const std::string url = r.query("url");
  if (!url.empty()) openBrowser(url);
  writeJSONAnswer(w, nlohmann::json{{"ok", true}});
}

void handleOpenFolder(http::ResponseWriter& w, http::Request&) {
  (void)platform::systemOpen(auditsDir());
  writeJSONAnswer(w, nlohmann::json{{"ok", true}});
}

}  // namespace zv
