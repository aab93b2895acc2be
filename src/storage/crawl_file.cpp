#include "storage/crawl_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <span>
#include <thread>

#include "base/parallel.h"
#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "state/storage_security.h"
#include "state/types_json.h"
#include "storage/file_io.h"
#include "storage/history_store.h"

namespace zv {

const Error errCrawlRunning = Error::New("cannot replace the active crawl while it is running");

// ---------------------------------------------------------------------------------------------
// JSON form

namespace json {

namespace {

// Lists are encoded on several threads in pieces written in order (the bytes are those of one
// thread): a crawl's rows make hundreds of megabytes of text. About a hundred or two hundred
// kilobytes a piece (pages of about 25 KB, links of about 850 bytes): each thread holds one
// piece, being made or waiting for its turn to be written, so a piece's size times the threads
// is what the writing holds.
constexpr size_t kPagesPerPiece = 4;
constexpr size_t kLinksPerPiece = 256;

void writeList(Writer& w, const std::vector<PageResult>& rows) {
  w.beginArray();
  w.elementsInParallel(rows.size(), kPagesPerPiece, [&](Writer& sub, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) write(sub, rows[i]);
  });
  w.endArray();
}

void writeList(Writer& w, const std::vector<LinkRecord>& links) {
  w.beginArray();
  w.elementsInParallel(links.size(), kLinksPerPiece, [&](Writer& sub, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) write(sub, links[i]);
  });
  w.endArray();
}

// Shared rows as pageResultsForStorage would store their copies: the header text redacted, the
// cookie text empty, the row's inlink count that of the copy.
void writeList(Writer& w, const PageRows& rows) {
  w.beginArray();
  w.elementsInParallel(rows.size(), kPagesPerPiece, [&](Writer& sub, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const PageResult& p = rows.page(i);
      const std::string header = redactSensitiveResponseHeaders(p.HeaderText);
      write(sub, p, PageReplacements{rows.inlinks(i), header, {}});
    }
  });
  w.endArray();
}

void writeList(Writer& w, const AppState::LinkList::View& links) {
  w.beginArray();
  w.elementsInParallel(links.size(), kLinksPerPiece, [&](Writer& sub, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) write(sub, links, i);
  });
  w.endArray();
}

const std::vector<IssueRecord>& issuesOf(const CrawlFile& f) { return f.Issues; }
const std::vector<IssueRecord>& issuesOf(const CrawlFileRows& f) {
  return f.IssuesPending.valid() ? f.IssuesPending.get() : f.Issues;
}

template <class File>
void writeMembersOf(Writer& w, const File& f) {
  w.field("version", f.Version);
  w.field("created_at", f.CreatedAt);
  w.field("base_url", f.BaseURL);
  w.field("site_info", f.SiteInfo);
  w.key("internal");
  writeList(w, f.Internal);
  w.key("external");
  writeList(w, f.External);
  w.key("title_dupes");
  writeList(w, f.TitleDupes);
  w.key("desc_dupes");
  writeList(w, f.DescDupes);
  w.key("links");
  writeList(w, f.Links);
  w.field("redirect_issues", f.RedirectIssues, Emit::OmitEmpty);
  w.field("canonical_issues", f.CanonicalIssues, Emit::OmitEmpty);
  w.field("hreflang_issues", f.HreflangIssues, Emit::OmitEmpty);
  w.field("sitemap_issues", f.SitemapIssues, Emit::OmitEmpty);
  w.field("issues", issuesOf(f), Emit::OmitEmpty);
  w.field("logs", f.Logs);
  w.field("settings", f.Settings);
  w.field("sitemap_urls", f.SitemapURLs, Emit::NullIfEmpty);
}

}  // namespace

void writeMembers(Writer& w, const CrawlFile& f) { writeMembersOf(w, f); }
void writeMembers(Writer& w, const CrawlFileRows& f) { writeMembersOf(w, f); }

void write(Writer& w, const CrawlFile& f) {
  w.beginObject();
  writeMembers(w, f);
  w.endObject();
}

}  // namespace json

namespace {

// A rough size of the written file, so that the writer's buffer grows once.
size_t estimatedJSONSize(const CrawlFile& f) {
  size_t n = 4096;
  for (const auto* list : {&f.Internal, &f.External, &f.TitleDupes, &f.DescDupes}) {
    for (const PageResult& p : *list) {
      n += 2048 + p.SourceHTML.size() + p.RenderedHTML.size() + p.TextSnippet.size() + p.HeaderText.size();
    }
  }
  n += f.Links.size() * 640;
  return n;
}

}  // namespace

std::string encodeCrawlFile(const CrawlFile& f) {
  json::Writer w(/*indent=*/true);
  w.reserve(estimatedJSONSize(f));
  json::write(w, f);
  return w.take();
}

std::string encodeCrawlFile(const CrawlFileRows& f) {
  json::Writer w(/*indent=*/true);
  w.beginObject();
  json::writeMembers(w, f);
  w.endObject();
  return w.take();
}

namespace json {

namespace {

// The members of a crawl file, straight from the text into the record (a crawl file is too large
// to build a document of first); readRows(r, rows, key) reads the four lists of page rows,
// readLinks(r, f) the links member, and passed(key, offset) is told the end of each member read.
template <class ReadRows, class ReadLinks, class Passed>
void readMembers(Reader& r, CrawlFile& f, ReadRows&& readRows, ReadLinks&& readLinks, Passed&& passed) {
  f = CrawlFile{};
  r.readObject([&](std::string_view key) {
    if (key == "version") read(r, f.Version);
    else if (key == "created_at") read(r, f.CreatedAt);
    else if (key == "base_url") read(r, f.BaseURL);
    else if (key == "site_info") read(r, f.SiteInfo);
    else if (key == "internal") readRows(r, f.Internal, key);
    else if (key == "external") readRows(r, f.External, key);
    else if (key == "title_dupes") readRows(r, f.TitleDupes, key);
    else if (key == "desc_dupes") readRows(r, f.DescDupes, key);
    else if (key == "links") readLinks(r, f);
    else if (key == "redirect_issues") read(r, f.RedirectIssues);
    else if (key == "canonical_issues") read(r, f.CanonicalIssues);
    else if (key == "hreflang_issues") read(r, f.HreflangIssues);
    else if (key == "sitemap_issues") read(r, f.SitemapIssues);
    else if (key == "issues") read(r, f.Issues);
    else if (key == "logs") read(r, f.Logs);
    else if (key == "settings") read(r, f.Settings);
    else if (key == "sitemap_urls") read(r, f.SitemapURLs);
    else r.skip();
    passed(key, r.offset());
  });
}

}  // namespace

void read(Reader& r, CrawlFile& f) {
  readMembers(
      r, f, [](Reader& r, std::vector<PageResult>& rows, std::string_view) { r.readListInParallel(rows); },
      [](Reader& r, CrawlFile& f) { r.readListInParallel(f.Links); }, [](std::string_view, size_t) {});
}

}  // namespace json

Result<CrawlFile> decodeCrawlFile(std::string_view text) {
  CrawlFile f;
  if (Error e = json::readJSON(text, f)) return e;
  return f;
}

namespace {

// Link records are read a window of this much text at a time: a window's records as views take
// some tens of megabytes while they wait to go into the list.
constexpr size_t kLinkWindowBytes = size_t{1} << 25;

// The link records of one piece of a window, their texts viewing the file or their spill.
struct LinkPiece {
  std::vector<LinkRecordView> records;
  std::deque<std::string> spill;
};

// Work on a thread of its own, one piece at a time, waited for before the next piece starts and
// before it goes; the first exception a piece throws is rethrown by wait().
class BesideWork {
 public:
  BesideWork() = default;
  BesideWork(const BesideWork&) = delete;
  BesideWork& operator=(const BesideWork&) = delete;
  ~BesideWork() { join(); }
  void start(std::function<void()> piece) {
    wait();
    worker_ = std::thread([this, piece = std::move(piece)] {
      try {
        piece();
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  }
  void wait() {
    join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void join() {
    if (worker_.joinable()) worker_.join();
  }
  std::thread worker_;
  std::exception_ptr failure_;
};

bool isDupeTable(std::string_view key) { return key == "title_dupes" || key == "desc_dupes"; }

// The reading of decodeCrawlFileListed; false when the text is to be decoded the usual way for
// the exact result (a links member that is no array, is malformed or comes twice, page rows
// after the links, any error). The records of each batch go into the list on a thread of their
// own while the next batch is read.
bool decodeListedQuickly(std::string_view text, ListedCrawlFile& out, const std::function<void(size_t)>& passed,
                         const ListedReading& how) {
  try {
    json::Reader r(text);
    bool linksSeen = false, usual = false;
    std::vector<LinkPiece> storing;
    BesideWork store;
    auto readRows = [&](json::Reader& r, std::vector<PageResult>& rows, std::string_view key) {
      if (how.skipDupeTables && isDupeTable(key)) {
        // Checked as reading them would check them (a fault makes the usual decoding report it).
        r.skip();
      } else if (key == "internal" && (how.withPage || how.rowRead)) {
        r.readListInParallel(rows, [&](PageResult& row, std::string_view rowText) {
          if (how.withPage) how.withPage(row);
          if (how.rowRead && !rowText.empty()) how.rowRead(static_cast<size_t>(rowText.data() - text.data()), rowText.size());
        });
      } else {
        r.readListInParallel(rows);
      }
    };
    json::readMembers(
        r, out.file, readRows,
        [&](json::Reader& r, CrawlFile&) {
          if (linksSeen) {
            usual = true;
            r.skip();
            return;
          }
          linksSeen = true;
          // The records view the text, which is passed for good only once they are stored.
          size_t stored = r.offset();
          auto readLink = [](json::Reader& element, LinkPiece& piece) {
            json::read(element, piece.records.emplace_back(), piece.spill);
          };
          const bool whole = r.readListInWindows<LinkPiece>(
              kLinkWindowBytes, readLink, [&](std::vector<LinkPiece>& pieces, size_t end) {
                store.wait();
                passed(stored);
                storing.swap(pieces);
                stored = end;
                store.start([&] {
                  std::vector<std::span<const LinkRecordView>> batches;
                  batches.reserve(storing.size());
                  for (const LinkPiece& piece : storing) batches.emplace_back(piece.records);
                  out.links.appendBatches(batches);
                });
              });
          store.wait();
          storing.clear();
          passed(stored);
          if (!whole) {
            usual = true;
            r.skip();
          }
        },
        [&](std::string_view key, size_t offset) {
          if (linksSeen && key == "internal") usual = true;
          passed(offset);
        });
    return !usual && !r.finish();
  } catch (const std::exception&) {  // out of memory: the usual decoding reports it
    return false;
  }
}

}  // namespace

Result<ListedCrawlFile> decodeCrawlFileListed(std::string_view text, const std::function<void(size_t)>& passed,
                                              const ListedReading& how) {
  {
    ListedCrawlFile quick;
    if (decodeListedQuickly(text, quick, passed ? passed : [](size_t) {}, how)) return quick;
  }
  Result<CrawlFile> decoded = decodeCrawlFile(text);
  if (decoded.err) return decoded.err;
  ListedCrawlFile out;
  out.links = LinkList(std::move(decoded.value.Links));
  out.file = std::move(decoded.value);
  out.file.Links.clear();
  if (how.skipDupeTables) {
    out.file.TitleDupes.clear();
    out.file.DescDupes.clear();
  }
  if (how.withPage) {
    std::vector<PageResult>& rows = out.file.Internal;
    parallelRanges(rows.size(), 64, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) how.withPage(rows[i]);
    });
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string baseURLHostName(const std::string& baseURL) {
  std::optional<url::URL> u = url::parse(baseURL);
  if (!u) return "";
  return u->hostname();
}

namespace {

// A host from a file or a request never brings a path separator or NUL into a file name.
std::string fileNameSafeHost(std::string host) {
  for (char& c : host) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return host;
}

}  // namespace

std::string auditBaseNameIn(const std::string& dir, const std::string& baseURL) {
  std::string host = fileNameSafeHost(baseURLHostName(baseURL));
  if (host.empty()) host = "audit";
  const TimePoint now = Clock::now();
  const std::string stamp = "_" + localFormat(now, "%Y-%m-%d") + "_" + localFormat(now, "%H-%M-%S") + "_" +
                            std::to_string(nanosOfSecond(now));
  const size_t room = kMaxFileNameBytes - kTempNameExtraBytes - kExportSuffixRoom - stamp.size();
  return dir + "/" + std::string(utf8::cutBytes(host, room)) + stamp;
}

// ---------------------------------------------------------------------------------------------
// Finding crawl files

namespace {

struct crawlFileItem {
  std::string path;
  TimePoint t;
};

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Regular files (links followed) of the folder named "*.kscrawl.json", in name order.
std::vector<crawlFileItem> crawlFilesIn(const std::string& dir) {
  std::vector<crawlFileItem> out;
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  if (names.err) return out;
  for (const auto& name : names.value) {
    if (!endsWith(name, kCrawlFileSuffix)) continue;
    const std::string path = dir + "/" + name;
    struct stat st{};
    // Folders, FIFOs, sockets and devices are no crawl files (reading a FIFO would wait for ever).
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    TimePoint t(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    out.push_back({path, t});
  }
  return out;
}

}  // namespace

std::string latestCrawlFileIn(const std::string& dir) {
  std::vector<crawlFileItem> items = crawlFilesIn(dir);
  const crawlFileItem* best = nullptr;
  for (const auto& it : items) {
    if (!best || it.t > best->t) best = &it;
  }
  return best ? best->path : "";
}

std::vector<std::string> latestCrawlFilesIn(const std::string& dir, int64_t limit) {
  std::vector<crawlFileItem> items = crawlFilesIn(dir);
  std::stable_sort(items.begin(), items.end(),
                   [](const crawlFileItem& a, const crawlFileItem& b) { return a.t > b.t; });
  if (limit > 0 && static_cast<size_t>(limit) < items.size()) items.resize(static_cast<size_t>(limit));
  std::vector<std::string> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::move(it.path));
  return out;
}


// ---------------------------------------------------------------------------------------------
// Confining paths to the audits folder

namespace {

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string joinComponents(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out;
}

// The path made absolute against the working folder and cleaned ("." and ".." resolved
// lexically, repeated separators dropped).
Result<std::string> absoluteClean(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return osError("getwd", "", errno);
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> out;
  for (auto& part : pathComponents(full)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  return joinComponents(out);
}

// Where a cleaned absolute path really lies: symbolic links of its existing part resolved, the
// part that does not exist yet appended as written.
Result<std::string> realLocation(const std::string& cleanAbs) {
  std::vector<std::string> parts = pathComponents(cleanAbs);
  std::vector<std::string> missing;
  for (;;) {
    std::string prefix = joinComponents(parts);
    char buf[PATH_MAX];
    if (::realpath(prefix.c_str(), buf)) {
      std::vector<std::string> real = pathComponents(buf);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) real.push_back(*it);
      return joinComponents(real);
    }
    if (errno != ENOENT || parts.empty()) return osError("realpath", prefix, errno);
    missing.push_back(parts.back());
    parts.pop_back();
  }
}

}  // namespace

Result<std::string> safeCrawlFilePathIn(const std::string& dir, const std::string& path) {
  std::string candidate = utf8::isBlank(path) ? latestCrawlFileIn(dir) : path;
  if (candidate.empty()) return Error::New("crawl file not found");
  if (candidate.find('\0') != std::string::npos) return Error::New("crawl file must be inside audits folder");
  Result<std::string> abs = absoluteClean(candidate);
  if (abs.err) return abs.err;
  Result<std::string> absDir = absoluteClean(dir);
  if (absDir.err) return absDir.err;
  Result<std::string> real = realLocation(abs.value);
  if (real.err) return real.err;
  Result<std::string> realDir = realLocation(absDir.value);
  if (realDir.err) return realDir.err;

  std::vector<std::string> fileParts = pathComponents(real.value);
  std::vector<std::string> dirParts = pathComponents(realDir.value);
  bool inside = fileParts.size() > dirParts.size() && std::equal(dirParts.begin(), dirParts.end(), fileParts.begin());
  // A path whose form relative to the folder begins with ".." counts as outside, and so does a
  // name such as "..x.kscrawl.json" lying directly in the folder.
  if (!inside || fileParts[dirParts.size()].starts_with("..")) {
    return Error::New("crawl file must be inside audits folder");
  }
  if (!endsWith(utf8::asciiLower(abs.value), kCrawlFileSuffix)) return Error::New("unsupported crawl file");
  return abs.value;
}


}  // namespace zv
