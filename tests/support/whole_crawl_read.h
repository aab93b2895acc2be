#pragma once
// A crawl file read the plain way, as the tests' reference: the whole file in a string, decoded
// into records, secrets blanked, rows redacted and the derived tables recomputed record by
// record.

#include <string>

#include "base/error.h"
#include "storage/crawl_file.h"

namespace zv::test {

Result<CrawlFile> wholeCrawlFileRead(const std::string& path);

}  // namespace zv::test
