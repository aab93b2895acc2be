#pragma once
// The crawl history: one snapshot file per finished crawl in the audits folder, named by its
// crawl ID, written once through a hidden temporary file and a rename that never replaces a
// file, listed newest first with a problem record for every file that cannot be understood.
// Saved crawl files share the folder and suffix and are listed as legacy entries.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "storage/crawl_file.h"

namespace zv {

// The summary of one stored crawl.
struct HistorySummary {
  std::string CrawlID;     // crawl_id
  std::string BaseURL;     // base_url
  std::string Status;      // status: lower case, 1-32 of a-z 0-9 _ -
  std::string StartedAt;   // started_at: RFC 3339 UTC, up to nine fractional digits
  std::string FinishedAt;  // finished_at: same form; empty while unfinished
  std::string Version;     // version, left out when empty
  int64_t Pages = 0;       // pages, left out when 0
  int64_t Errors = 0;      // errors, left out when 0
  int64_t External = 0;    // external, left out when 0
  bool Legacy = false;     // legacy, left out when false
};

// One problem found while listing the history.
struct HistoryFileError {
  std::string CrawlID;   // crawl_id, left out when empty
  std::string FileName;  // file_name
  std::string Message;   // error
};

// Named errors of the store; callers test them with Error::is after any wrapping.
extern const Error errBadCrawlID;        // "invalid crawl id"
extern const Error errSnapshotExists;    // "history snapshot already exists"
extern const Error errSnapshotNotFound;  // "history snapshot not found"

struct HistoryListing {
  std::vector<HistorySummary> summaries;  // newest first
  std::vector<HistoryFileError> problems; // by file name
};

struct LocatedSnapshot {
  std::string path;
  HistorySummary summary;
};

// How a snapshot's text is made: the threads making it (0: the usual number, 1: the writing thread
// alone), the list elements made a piece at a time (0: the usual number for each list) and the
// bytes buffered before they go to the file (0: the usual amount). The bytes written never depend
// on them; tests vary them to cut the text at other places.
struct SnapshotEncoding {
  size_t threads = 0;
  size_t elementsPerPiece = 0;
  size_t bufferBytes = 0;
};

// A history folder with its clock and random source (tests give their own).
struct historyStore {
  using ClockFn = std::function<TimePoint()>;
  // Fills buf with n random bytes.
  using RandomFn = std::function<Error(unsigned char* buf, size_t n)>;

  std::string dir;
  ClockFn clock;    // empty: the system clock
  RandomFn random;  // empty: the system's cryptographic random source
  SnapshotEncoding encoding;

  Result<HistorySummary> writeSnapshot(const CrawlFile& file, HistorySummary summary) const;
  // The same for the current crawl's shared rows, written without copying them.
  Result<HistorySummary> writeSnapshot(const CrawlFileRows& file, HistorySummary summary) const;
  Result<HistoryListing> listSummaries() const;
  Result<LocatedSnapshot> locateSnapshot(const std::string& crawlID) const;
  Result<std::string> newCrawlID(const std::string& baseURL, TimePoint t) const;
};

// The store over the audits folder, the system clock and the cryptographic random source.
historyStore defaultHistoryStore();

Result<HistorySummary> WriteHistorySnapshot(const CrawlFile& file, const HistorySummary& summary);
Result<HistoryListing> ListHistorySummaries();

// A snapshot read back: the crawl file as readListedCrawlFileIn returns it, its page rows
// shared, its link records in the list, and its summary.
struct StoredCrawl {
  CrawlFile file;
  SharedCrawlRows rows;
  LinkList links;
  HistorySummary summary;
};
Result<StoredCrawl> ReadHistorySnapshot(const std::string& crawlID);

// Pieces of the store, public for their callers and tests.
Result<HistorySummary> normalizeWrittenHistorySummary(const CrawlFile& file, HistorySummary summary,
                                                      TimePoint now);
struct SummaryWithTime {
  HistorySummary summary;
  TimePoint newest;
};
Result<SummaryWithTime> readHistorySummary(const std::string& path, const std::string& name,
                                           const struct stat& st);
std::string historyHostSlug(const std::string& baseURL);
Error validateHistoryCrawlID(const std::string& id);
std::string historyCrawlIDFromFileName(const std::string& name);
bool isHistorySnapshotName(const std::string& name);
Error atomicWriteHistoryFile(const std::string& target, const std::string& bytes);
class FileSink;
// The same with the bytes written by writeBody into the temporary file (its failures are kept
// by the sink and reported as the write's).
Error atomicWriteHistoryFileWith(const std::string& target, const std::function<void(FileSink&)>& writeBody);
void syncHistoryDirectory(const std::string& dir);
bool parseHistoryTime(const std::string& text, TimePoint& out);
std::string firstHistoryValue(const std::vector<std::string>& values);

// The header fields of a crawl file that the listing reads.
struct historyFileHeader {
  std::string Version;
  std::string CreatedAt;
  std::string BaseURL;
  std::string SiteInfoBaseURL;
  bool HasSummary = false;
  HistorySummary Summary;
};
// Decodes exactly one JSON value (the header fields of a crawl file) from the file.
Error decodeSingleJSONFile(const std::string& path, historyFileHeader& target);

// The snapshot file: the crawl file's keys, then history_summary; indented, one line feed.
Result<std::string> encodeHistorySnapshot(const CrawlFile& file, const HistorySummary& summary);

namespace json {
class Writer;
void write(Writer& w, const HistorySummary& v);
void write(Writer& w, const HistoryFileError& v);
}  // namespace json

// The summary time form: RFC 3339 in UTC with up to nine fractional digits.
std::string historySummaryTime(TimePoint t);

}  // namespace zv
