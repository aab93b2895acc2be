#pragma once
// Bookkeeping of the crawl history: the summary of the crawl in progress (opened at crawl
// start with its crawl ID) and of the last crawl whose snapshot was written, and the crawl ID
// the application currently stands for.

#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "storage/history_store.h"

namespace zv {

// Opens the running summary of a crawl that starts now.
HistorySummary beginCrawlHistory(const std::string& baseURL);
// Completes the running summary and writes the crawl's snapshot; the summary carries the
// counts also when nothing was written or the write failed. `issues`, when given, is the issue
// library still being built: the snapshot stores it instead of the state's, and waits for it
// only when its text reaches the library, after every row and link.
Result<HistorySummary> finishCrawlHistory(bool stopped, std::shared_future<std::vector<IssueRecord>> issues = {});
// The running crawl's ID, else the last written snapshot's, else empty.
std::string currentCrawlHistoryID();

// The same over a given store (tests point it at their own folder, clock and random source).
HistorySummary beginCrawlHistoryIn(const historyStore& store, const std::string& baseURL);
Result<HistorySummary> finishCrawlHistoryIn(const historyStore& store, bool stopped,
                                            std::shared_future<std::vector<IssueRecord>> issues = {});

}  // namespace zv
