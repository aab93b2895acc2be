#pragma once
// Bookkeeping of the crawl history: the summary of the crawl in progress (opened at crawl
// start with its crawl ID) and of the last crawl whose snapshot was written, and the crawl ID
// the application currently stands for.

#include <string>

#include "base/error.h"
#include "storage/history_store.h"

namespace zv {

// Opens the running summary of a crawl that starts now.
HistorySummary beginCrawlHistory(const std::string& baseURL);
// Completes the running summary and writes the crawl's snapshot; the summary carries the
// counts also when nothing was written or the write failed.
Result<HistorySummary> finishCrawlHistory(bool stopped);
// The running crawl's ID, else the last written snapshot's, else empty.
std::string currentCrawlHistoryID();

// The same over a given store (tests point it at their own folder, clock and random source).
HistorySummary beginCrawlHistoryIn(const historyStore& store, const std::string& baseURL);
Result<HistorySummary> finishCrawlHistoryIn(const historyStore& store, bool stopped);

}  // namespace zv
