#pragma once
// Saved crawl files (".kscrawl.json" in the audits folder): the whole crawl as one JSON
// document, the export base name every export file is named by, finding the newest files,
// confining paths to the audits folder, reading a file back with its derived tables
// recomputed, and loading it into the application state as the current crawl.

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "state/link_list.h"
#include "state/page_rows.h"
#include "state/state.h"
#include "state/types.h"

namespace zv {

// Suffix shared by saved crawl files and history snapshots.
inline constexpr const char* kCrawlFileSuffix = ".kscrawl.json";

// Refusal of a load while a crawl runs.
extern const Error errCrawlRunning;  // "cannot replace the active crawl while it is running"

// One whole crawl. Written with the keys in this order; the four issue tables and the issue
// library are left out when empty, sitemap_urls is null when empty.
struct CrawlFile {
  std::string Version;                           // version: "5.1.2", ignored on reading
  std::string CreatedAt;                         // created_at: local RFC 3339, whole seconds
  std::string BaseURL;                           // base_url
  zv::SiteInfo SiteInfo;                         // site_info
  std::vector<PageResult> Internal;              // internal
  std::vector<PageResult> External;              // external
  std::vector<PageResult> TitleDupes;            // title_dupes
  std::vector<PageResult> DescDupes;             // desc_dupes
  std::vector<LinkRecord> Links;                 // links
  std::vector<RedirectIssue> RedirectIssues;     // redirect_issues
  std::vector<CanonicalIssue> CanonicalIssues;   // canonical_issues
  std::vector<HreflangIssue> HreflangIssues;     // hreflang_issues
  std::vector<SitemapIssue> SitemapIssues;       // sitemap_issues
  std::vector<IssueRecord> Issues;               // issues
  std::vector<std::string> Logs;                 // logs
  CrawlParams Settings;                          // settings (keys and custom headers blank)
  std::vector<std::string> SitemapURLs;          // sitemap_urls

  bool operator==(const CrawlFile&) const = default;
};

// The current crawl as a crawl file stores it, with the page rows and link records shared with
// the application state instead of copied: each page row is redacted and given its inlink count
// as it is written. Written exactly as the CrawlFile that currentCrawlFile makes of it.
struct CrawlFileRows {
  std::string Version;
  std::string CreatedAt;
  std::string BaseURL;
  zv::SiteInfo SiteInfo;
  PageRows Internal;
  PageRows External;
  PageRows TitleDupes;
  PageRows DescDupes;
  AppState::LinkList::View Links;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;
  std::vector<IssueRecord> Issues;
  // When valid, the issue library being built meanwhile: it is written instead of Issues, and
  // the writer waits for it when it gets there.
  std::shared_future<std::vector<IssueRecord>> IssuesPending;
  std::vector<std::string> Logs;
  CrawlParams Settings;  // keys and custom headers blank
  std::vector<std::string> SitemapURLs;
};

namespace json {
class Writer;
// Writes the crawl file's members into an object the caller has opened (the history snapshot
// adds its summary after them).
void writeMembers(Writer& w, const CrawlFile& f);
void writeMembers(Writer& w, const CrawlFileRows& f);
void write(Writer& w, const CrawlFile& f);
class Reader;
void read(Reader& r, CrawlFile& f);
}  // namespace json

// The crawl file as it is stored: indented by two spaces, no line feed at the end.
std::string encodeCrawlFile(const CrawlFile& f);
std::string encodeCrawlFile(const CrawlFileRows& f);
// Tolerant decoding of a crawl file or history snapshot (unknown keys ignored).
Result<CrawlFile> decodeCrawlFile(std::string_view text);

// A crawl file with its link records kept in a link list (file.Links is left empty).
struct ListedCrawlFile {
  CrawlFile file;
  LinkList links;
};
// How decodeCrawlFileListed treats the page rows.
struct ListedReading {
  // Work on each page row of the internal list, done on the reading threads as each row is read
  // (the rows are never all held as read).
  std::function<void(PageResult&)> withPage;
  // Told of the text [offset, offset + size) of each page row (internal) once the row is read,
  // in any order and on any of the reading threads: it is not read again unless the decoding
  // fails.
  std::function<void(size_t offset, size_t size)> rowRead;
  // The file's duplicate tables are checked as reading them would check them, but not kept (left
  // empty), for a caller that builds them anew.
  bool skipDupeTables = false;
};
// The same decoding with the link records stored into the list as they are read, a batch at a
// time, without a whole record of every link at once; passed(offset), when given, is told as
// the reading passes each offset of the text for good (what lies before it is not read again
// unless the decoding fails). The result, failures and their texts included, is
// decodeCrawlFile's, with `how` applied.
Result<ListedCrawlFile> decodeCrawlFileListed(std::string_view text, const std::function<void(size_t)>& passed,
                                              const ListedReading& how = {});

// The host of a base URL without port and IPv6 brackets, letter case kept; empty when the
// text does not parse or names no host.
std::string baseURLHostName(const std::string& baseURL);

// Room that a name made by auditBaseName leaves for the suffix an export appends to it.
inline constexpr size_t kExportSuffixRoom = 64;

// Full path, in the audits folder, of "<host>_<YYYY-MM-DD>_<HH-MM-SS>_<nanoseconds>" for the
// current local time; the host is "audit" when the URL names none. A long host is cut (never
// inside a character) so that the name with a suffix of up to kExportSuffixRoom bytes, and the
// hidden temporary name it is written under first, fit the file system's 255 bytes.
std::string auditBaseName(const std::string& baseURL);
std::string auditBaseNameIn(const std::string& dir, const std::string& baseURL);

// The current crawl of the application state, lists redacted for storage.
CrawlFile currentCrawlFile();
// The same with the rows shared (nothing is copied but the small tables).
CrawlFileRows currentCrawlRows();
// The private, redacted copy of shared rows that currentCrawlFile holds.
CrawlFile crawlFileOf(const CrawlFileRows& rows);
// Writes the current crawl to a new crawl file; returns its path.
Result<std::string> saveCrawlFile();

// Newest crawl file of the audits folder by modification time; empty when there is none.
std::string latestCrawlFile();
// Crawl files of the audits folder, newest first; limit <= 0 means all.
std::vector<std::string> latestCrawlFiles(int64_t limit);
// The same over any folder.
std::string latestCrawlFileIn(const std::string& dir);
std::vector<std::string> latestCrawlFilesIn(const std::string& dir, int64_t limit);

// The cleaned absolute path of a crawl file inside the audits folder (blank: the newest).
Result<std::string> safeCrawlFilePath(const std::string& path);
// The same against any folder.
Result<std::string> safeCrawlFilePathIn(const std::string& dir, const std::string& path);

struct ReadCrawl {
  CrawlFile file;
  std::string path;  // cleaned absolute path
};
// Reads a crawl file with secrets blanked, rows redacted and derived tables recomputed.
Result<ReadCrawl> readCrawlFile(const std::string& path);
Result<ReadCrawl> readCrawlFileIn(const std::string& dir, const std::string& path);
// The page rows of a crawl read back, shared: the duplicate tables list rows of the page list
// itself, as the crawl's own tables do.
struct SharedCrawlRows {
  std::vector<SharedPage> internal;
  std::vector<SharedPage> titleDupes;
  std::vector<SharedPage> descDupes;
};
// The same with the page rows shared and the link records in a link list (file.Internal,
// file.TitleDupes, file.DescDupes and file.Links left empty): the file is never held whole in
// memory, nor a whole record of every link, nor a page row as read beside the rows made of it.
struct ListedRead {
  CrawlFile file;
  SharedCrawlRows rows;
  LinkList links;
  std::string path;  // cleaned absolute path
};
Result<ListedRead> readListedCrawlFileIn(const std::string& dir, const std::string& path);
// Replaces the whole crawl of the application state by the crawl read from path; returns its
// cleaned absolute path. Refused while a crawl runs.
Result<std::string> loadCrawlFile(const std::string& path);
Result<std::string> loadCrawlFileIn(const std::string& dir, const std::string& path);

// The derived tables of a crawl recomputed from its pages, links and site information.
void recomputeDerivedTables(CrawlFile& f);

}  // namespace zv
