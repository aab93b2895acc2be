#pragma once
// Streaming reader of the few header fields of a crawl file (version, times, base URLs and
// the history summary), skipping the page lists without building them in memory.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_scan.h"
#include "storage/history_store.h"

namespace zv {

// Reads exactly one JSON value from data into the header; white space may follow it, a
// second value fails with "multiple JSON values in snapshot". The value must be an object (or
// null), and each header field it holds must have its type or be null: texts, the two
// objects, whole-number counts that fit 64 bits and the legacy flag; otherwise the decoding
// fails naming the first field that does not, such as
// "crawl snapshot: string in key history_summary.pages, integer expected".
Error decodeCrawlFileHeader(std::string_view data, historyFileHeader& header);
// The same by the document parser over the whole text alone, which words every error (the
// reading the quicker ones fall back on).
Error parseCrawlFileHeader(std::string_view data, historyFileHeader& header);

// The header of a valid crawl file read from disk by a validating pass over pieces of the file
// on several threads; false when the file cannot be opened or read or is not one valid JSON
// value, which decodeCrawlFileHeader over the whole text then words.
bool decodeCrawlFileHeaderQuickly(const std::string& path, historyFileHeader& header,
                                  const json::PieceOptions& pieces = {});

}  // namespace zv
