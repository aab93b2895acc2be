#pragma once
// Comparison of stored crawls: two crawl files, and the two newest crawl files of the audits
// folder, compared by the comparison of two crawls.

#include <set>
#include <string>

#include "analysis/compare.h"
#include "base/error.h"
#include "state/types.h"
#include "storage/crawl_file.h"

namespace zv {

// "code|comparison form" for every URL of every issue record of the file (see pageIssueSet).
std::set<std::string> pageIssueSet(const CrawlFile& file);

CompareReport compareCrawlFiles(const std::string& leftName, const std::string& rightName, const CrawlFile& left,
                                const CrawlFile& right);

// The error of compareLatestCrawls when the audits folder holds fewer than two crawl files.
const Error& errNeedTwoCrawlFiles();

// Compares the two newest crawl files of the audits folder (the second newest as the older
// side), stores the report in the application state and returns it.
Result<CompareReport> compareLatestCrawls();
Result<CompareReport> compareLatestCrawlsIn(const std::string& dir);

}  // namespace zv
