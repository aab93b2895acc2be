/*
 * Reduces each crawl file to base URL, site information, internal pages and issues for
 * compareCrawls; external pages and links are not passed on. The latest-crawls path lists, reads
 * and compares two files, then publishes the report in the application state.
 */
#include "storage/crawl_compare.h"

#include "state/paths.h"
#include "state/state.h"

namespace zv {

std::set<std::string> pageIssueSet(const CrawlFile& file) { return pageIssueSet(file.Issues); }

CompareReport compareCrawlFiles(const std::string& leftName, const std::string& rightName, const CrawlFile& left,
                                const CrawlFile& right) {
  return compareCrawls(leftName, rightName, CompareSide{left.BaseURL, left.SiteInfo, left.Internal, left.Issues},
                       CompareSide{right.BaseURL, right.SiteInfo, right.Internal, right.Issues});
}

const Error& errNeedTwoCrawlFiles() {
  static const Error e = Error::New("need at least two crawl files");
  return e;
}

Result<CompareReport> compareLatestCrawlsIn(const std::string& dir) {
  std::vector<std::string> files = latestCrawlFilesIn(dir, 2);
  if (files.size() < 2) return errNeedTwoCrawlFiles();
  Result<ReadCrawl> newest = readCrawlFileIn(dir, files[0]);
  if (newest.err) return newest.err;
  Result<ReadCrawl> older = readCrawlFileIn(dir, files[1]);
  if (older.err) return older.err;
  // The list is newest first, so the sides swap: files from 10:00 and 11:00 arrive as 11:00,
  // 10:00, and 10:00 goes left.
  CompareReport report = compareCrawlFiles(older.value.path, newest.value.path, older.value.file, newest.value.file);
  // Reached only after both reads succeed, so a failure leaves the stored report untouched.
  appState().replaceCompare(report);
  return report;
}

Result<CompareReport> compareLatestCrawls() { return compareLatestCrawlsIn(auditsDir()); }

}  // namespace zv
