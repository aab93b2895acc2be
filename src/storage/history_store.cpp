/*
 * Stores each crawl as one JSON file in a folder and reads a short summary of each back for
 * listing or lookup. On the write path, a summary is normalised against the crawl data, given an
 * ID if it has none, and streamed with the crawl into a temporary file that is renamed into place
 * under a process-wide lock. On the read path, folder names are turned into IDs, only regular
 * files are opened, and their headers are decoded, checked and turned into summaries. Both lookups
 * share a process-wide memo keyed by path, so an unchanged file is normally decoded once. The file
 * name is the authority for the ID: writing builds the name from the ID, and reading refuses a
 * stored ID that disagrees with it.
 */
#include "storage/history_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "base/digest.h"
#include "base/step_times.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/types_json.h"
#include "state/version.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/json_header.h"

namespace zv {

const Error errBadCrawlID = Error::New("invalid crawl id");
const Error errSnapshotExists = Error::New("history snapshot already exists");
const Error errSnapshotNotFound = Error::New("history snapshot not found");

namespace {

// Has to equal the length of kCrawlFileSuffix: names are cut by this count and the cut part is
// compared with that constant, so a mismatch would make every name fail the test.
constexpr size_t kSuffixLen = 13;  // ".kscrawl.json"
// A generated ID is at most 48 + 1 + 15 + 11 + 1 + 16 = 92 characters (slug, dash, date and time,
// fraction with Z, dash, hex), so raising this limit is bounded by kCrawlIDMax.
constexpr size_t kSlugMax = 48;
constexpr size_t kCrawlIDMax = 160;
constexpr int kIDAttempts = 8;
// The snapshot's text buffered before it goes to the file, outside the lists' pieces (which go
// to the file as they are made, from 64 KB on).
constexpr size_t kSnapshotBufferBytes = 256u << 10;
// The part of a snapshot written through the system's file cache, flushed as it goes; the rest
// of a larger one (a crawl of tens of thousands of pages writes gigabytes) goes to the device
// past the cache.
constexpr uint64_t kSnapshotCachedBytes = 512u << 20;

// Serialises snapshot writes of the whole process.
std::mutex& historyWriteMutex() {
  static std::mutex mu;
  return mu;
}

// Compares ranges directly, so the locale has no influence and bytes of multi-byte characters are
// refused.
bool isASCIIAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string hexOf(const unsigned char* b, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

Error systemRandom(unsigned char* buf, size_t n) {
  size_t done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from the bytes already filled until all n are there.
  while (done < n) {
    ssize_t got = ::getrandom(buf + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return osError("getrandom", "", errno);
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

// These statuses are the ones allowed to stand without a finish time; they are compared after
// normalizeHistoryStatus has trimmed and lower-cased them.
bool unfinishedStatus(const std::string& status) {
  return status == "running" || status == "pending" || status == "queued";
}

// Trimmed, lower-cased and checked status; empty becomes "completed".
Result<std::string> normalizeHistoryStatus(const std::string& raw) {
  std::string status = utf8::toLower(utf8::trimSpace(raw));
  if (status.empty()) status = "completed";
  // The length is checked after trimming, in bytes. " Completed " becomes "completed" and passes,
  // while "in progress" fails on its inner space.
  bool ok = status.size() <= 32;
  for (char c : status) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) ok = false;
  }
  if (!ok) return Error::New("invalid history status " + quote(raw));
  return status;
}

TimePoint modTime(const struct stat& st) {
  return TimePoint(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The results stay usable as a folder to create files in: "a" gives ".", "/a" gives "/", and
// "/x/a" gives "/x".
std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Strict "YYYY-MM-DD<sep>HH<c>MM<c>SS" read as UTC.
bool parseUTCLayout(const std::string& s, char dateTimeSep, char timeSep, TimePoint& out) {
  if (s.size() != 19) return false;
  // In the shape, d stands for a digit, X for the separator between date and time, and T for the
  // one inside the time; the dashes stand for themselves. Once it matches, std::stoi below sees
  // digits only and cannot throw.
  static const char* shape = "dddd-dd-ddXddTddTdd";
  for (size_t i = 0; i < 19; ++i) {
    char want = shape[i];
    char c = s[i];
    if (want == 'd') {
      if (c < '0' || c > '9') return false;
    } else if (want == 'X') {
      if (c != dateTimeSep) return false;
    } else if (want == 'T') {
      if (c != timeSep) return false;
    } else if (c != want) {
      return false;
    }
  }
  auto num = [&](size_t at, size_t len) { return std::stoi(s.substr(at, len)); };
  int Y = num(0, 4), M = num(5, 2), D = num(8, 2), h = num(11, 2), m = num(14, 2), sec = num(17, 2);
  // February is listed with 29 days and the leap test is applied apart: 2024-02-29 passes,
  // 2023-02-29 does not. Checking here matters because timegm would silently roll such a date over
  // to 1 March.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (M < 1 || M > 12 || D < 1 || h > 23 || m > 59 || sec > 59) return false;
  bool leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  if (D > days[M - 1] || (M == 2 && D == 29 && !leap)) return false;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
  out = Clock::from_time_t(timegm(&tm));
  return true;
}

}  // namespace

std::string historySummaryTime(TimePoint t) { return rfc3339UTCNano(t); }

namespace json {

// The ID, base URL, status and both times are written even when empty, so an unfinished crawl
// carries an empty finished_at, whereas a missing version, zero counts and a false legacy flag
// leave no key.
void write(Writer& w, const HistorySummary& v) {
  w.beginObject();
  w.field("crawl_id", v.CrawlID);
  w.field("base_url", v.BaseURL);
  w.field("status", v.Status);
  w.field("started_at", v.StartedAt);
  w.field("finished_at", v.FinishedAt);
  w.field("version", v.Version, Emit::OmitEmpty);
  w.field("pages", v.Pages, Emit::OmitEmpty);
  w.field("errors", v.Errors, Emit::OmitEmpty);
  w.field("external", v.External, Emit::OmitEmpty);
  w.field("legacy", v.Legacy, Emit::OmitEmpty);
  w.endObject();
}

void write(Writer& w, const HistoryFileError& v) {
  w.beginObject();
  w.field("crawl_id", v.CrawlID, Emit::OmitEmpty);
  w.field("file_name", v.FileName);
  w.field("error", v.Message);
  w.endObject();
}

}  // namespace json

// Builds the whole text in memory. writeSnapshotOf emits the same sequence of members piece by
// piece, so a change of layout has to be made in both places.
Result<std::string> encodeHistorySnapshot(const CrawlFile& file, const HistorySummary& summary) {
  json::Writer w(/*indent=*/true);
  w.beginObject();
  json::writeMembers(w, file);
  w.key("history_summary");
  json::write(w, summary);
  w.endObject();
  std::string text = w.take();
  text += '\n';
  return text;
}

// Tries RFC 3339 first, then the two fixed forms without a zone, which are taken as UTC:
// "2024-01-02 03:04:05" and "2024-01-02_03-04-05".
bool parseHistoryTime(const std::string& text, TimePoint& out) {
  std::string s = utf8::trim(text);
  if (s.empty()) return false;
  if (parseRFC3339(s, out)) return true;
  if (parseUTCLayout(s, ' ', ':', out)) return true;
  if (parseUTCLayout(s, '_', '-', out)) return true;
  return false;
}

std::string firstHistoryValue(const std::vector<std::string>& values) {
  for (const auto& v : values) {
    std::string t = utf8::trim(v);
    if (!t.empty()) return t;
  }
  return "";
}

std::string historyHostSlug(const std::string& baseURL) {
  std::string host = utf8::toLower(baseURLHostName(utf8::trim(baseURL)));
  std::string slug;
  bool lastWasDash = false;
  size_t i = 0;
  while (i < host.size() && slug.size() < kSlugMax) {
    size_t len = 1;
    char32_t r = utf8::decode(host, i, len);
    i += len;
    if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) {
      slug += static_cast<char>(r);
      lastWasDash = false;
    } else if (!lastWasDash) {
      slug += '-';
      lastWasDash = true;
    }
  }
  size_t b = slug.find_first_not_of('-');
  if (b == std::string::npos) return "crawl";
  size_t e = slug.find_last_not_of('-');
  return slug.substr(b, e - b + 1);
}

// The ID becomes part of a file name, so the rules keep it inside the folder: no slash, no leading
// dot, and no ".." even where single dots are allowed, as in "a..b". An empty Error means the ID
// is valid.
Error validateHistoryCrawlID(const std::string& id) {
  auto bad = [&] { return Error::Wrap(errBadCrawlID.text() + ": " + quote(id), errBadCrawlID); };
  if (id.empty() || id.size() > kCrawlIDMax) return bad();
  for (char c : id) {
    if (!isASCIIAlnum(c) && c != '.' && c != '_' && c != '-') return bad();
  }
  if (!isASCIIAlnum(id.front()) || !isASCIIAlnum(id.back())) return bad();
  if (id.find("..") != std::string::npos) return bad();
  return {};
}

bool isHistorySnapshotName(const std::string& name) {
  // At least one character must precede the suffix, which also keeps the subtraction below from
  // wrapping around.
  if (name.size() <= kSuffixLen) return false;
  return utf8::asciiLower(name.substr(name.size() - kSuffixLen)) == kCrawlFileSuffix;
}

// A name whose stem is not a valid ID, such as one with spaces, gets an ID from the hash of its
// full name, which stays the same from one listing to the next. Different names can still share an
// ID: the suffix is matched without regard to case, so "a.kscrawl.json" and "a.KSCRAWL.JSON" both
// give "a".
std::string historyCrawlIDFromFileName(const std::string& name) {
  if (isHistorySnapshotName(name)) {
    std::string rest = name.substr(0, name.size() - kSuffixLen);
    if (!validateHistoryCrawlID(rest)) return rest;
  }
  return "legacy-" + sha256Hex(name).substr(0, 24);
}

void syncHistoryDirectory(const std::string& dir) { syncDirectory(dir); }

namespace {

Error snapshotExistsAt(const std::string& target) {
  return Error::Wrap(errSnapshotExists.text() + ": " + baseName(target), errSnapshotExists);
}

}  // namespace

Error atomicWriteHistoryFile(const std::string& target, const std::string& bytes) {
  return atomicWriteHistoryFileWith(target, [&](FileSink& file) { file.write(bytes); });
}

Error atomicWriteHistoryFileWith(const std::string& target, const std::function<void(FileSink&)>& writeBody) {
  // This early look only spares the work of writing a snapshot that cannot be published; the
  // rename at the end decides. lstat makes a dangling symbolic link count as an existing target
  // too.
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) return snapshotExistsAt(target);
  if (errno != ENOENT) return Error::Wrapf("check history destination", osError("lstat", target, errno));

  const std::string dir = dirName(target);
  // The temporary file lives in the target's own folder because a rename works only within one
  // filesystem.
  const std::string prefix = dir + "/." + baseName(target) + ".";
  std::string tmp;
  int fd = -1;
  // O_EXCL makes the creation fail if the name is taken, and only that case draws another number.
  // Any other failure leaves the loop at once, with errno intact for the report below.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    uint32_t r = 0;
    if (Error e = systemRandom(reinterpret_cast<unsigned char*>(&r), sizeof r)) {
      return Error::Wrapf("create history temp file", e);
    }
    tmp = prefix + std::to_string(r) + kTempFileSuffix;
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Error::Wrapf("create history temp file", osError("open", tmp, errno));

  markTempFileInUse(fd);
  StepTimes times("history snapshot");
  FileSink file;
  file.adopt(fd, tmp);
  // The snapshot is flushed before it is published.
  file.writeFlushingThenDirect(kSnapshotCachedBytes);
  bool published = false;
  // Every return between here and the rename has to run this, or the temporary file stays in the
  // folder. It may run after the sink was already closed, so a second close has to be harmless.
  auto cleanup = [&] {
    (void)file.close();
    if (!published) ::unlink(tmp.c_str());
  };

  // The file is created readable by its owner only; fchmod sets the final mode exactly, without
  // the process's umask cutting it down.
  if (::fchmod(fd, 0644) != 0) {
    Error e = Error::Wrapf("set history temp permissions", osError("chmod", tmp, errno));
    cleanup();
    return e;
  }
  try {
    // writeBody has no return value: failures to write are kept in the sink and looked at after
    // writeOut, while failures to produce the text arrive as exceptions and are passed on to the
    // caller.
    writeBody(file);
  } catch (...) {
    cleanup();  // nothing half-written stays behind
    throw;
  }
  file.writeOut();
  times.mark("text written");
  if (file.error()) {
    Error e = Error::Wrapf("write history temp file", file.error());
    cleanup();
    return e;
  }
  // The data must reach the device before the name does; otherwise a crash after the rename could
  // leave a finished-looking snapshot with missing contents.
  if (Error e = file.sync()) {
    Error wrapped = Error::Wrapf("sync history temp file", e);
    cleanup();
    return wrapped;
  }
  if (Error e = file.close()) {
    Error wrapped = Error::Wrapf("close history temp file", e);
    cleanup();
    return wrapped;
  }
  times.mark("flushed and closed");
  // Writing a large snapshot takes time, and the target may have appeared meanwhile.
  if (::lstat(target.c_str(), &st) == 0) {
    cleanup();
    return snapshotExistsAt(target);
  }
  if (errno != ENOENT) {
    Error e = Error::Wrapf("recheck history destination", osError("lstat", target, errno));
    cleanup();
    return e;
  }
  // The rename itself refuses an existing target, which closes the gap after the check above and
  // also covers other processes, which the mutex does not. EEXIST is turned into errSnapshotExists
  // because writeSnapshotOf tests for it to choose a new ID.
  if (int rc = renameNoReplace(tmp, target)) {
    Error e = rc == EEXIST ? snapshotExistsAt(target)
                           : Error::Wrapf("publish history snapshot", osError("rename", tmp, rc));
    cleanup();
    return e;
  }
  published = true;
  // Flushes the folder entry, so that the new name survives a crash as well as the data. No result
  // comes back, so the snapshot counts as written either way.
  syncHistoryDirectory(dir);
  times.mark("published");
  return {};
}

namespace {

// The header of the file; read tells whether its text was read at all (a failure to open or
// read it says nothing of what it holds).
Error decodeHeaderFile(const std::string& path, historyFileHeader& target, bool& read) {
  read = true;
  // The quick decoder's failure is not final: the whole file is then read and decoded, and that
  // second result is the one reported. When the text was read but is malformed, read stays true,
  // which lets the memo keep the error as a lasting answer.
  if (decodeCrawlFileHeaderQuickly(path, target)) return {};
  Result<std::string> data = readWholeFile(path);
  if (data.err) {
    read = false;
    return data.err;
  }
  return decodeCrawlFileHeader(data.value, target);
}

Result<SummaryWithTime> readHistorySummaryOf(const std::string& path, const std::string& name,
                                             const struct stat& st, bool& read);

// The summaries (or problems) of the files read before, by path. A snapshot is never changed
// after its rename, and what the listing makes of a file follows from its name, its text and its
// modification time alone: while the file has the identity it had when it was read (device,
// inode, size, change times), its answer is the one given then. A file replaced, rewritten,
// truncated or touched since is read again.
class summaryMemo {
 public:
  Result<SummaryWithTime> read(const std::string& path, const std::string& name, const struct stat& st) {
    const FileIdentity before = FileIdentity::of(st);
    {
      // The lock covers the lookup only, not the decoding below, so a slow file does not hold up
      // readers of others. Two threads may therefore decode the same file at once, and the later
      // one's entry stands.
      std::lock_guard<std::mutex> hold(mu_);
      auto it = kept_.find(path);
      if (it != kept_.end() && it->second.file == before) return it->second.answer;
    }
    // Measured before the file is opened; taken afterwards, the time spent reading would count
    // towards the file's age and hide a change made just before.
    const bool settled = changedLongBefore(before, std::chrono::system_clock::now());
    bool read = false;
    Result<SummaryWithTime> answer = readHistorySummaryOf(path, name, st, read);
    FileIdentity after;
    std::lock_guard<std::mutex> hold(mu_);
    // The identity is taken again after the read, so an answer is kept only if the path still
    // names the same unchanged file. Problems are kept like summaries, but a failure to open or
    // read is not, so the next call tries again.
    if (settled && read && regularFileIdentity(path, after) && after == before) {
      kept_[path] = Kept{before, answer};
    } else {
      kept_.erase(path);
    }
    return answer;
  }

  // Forgets the files of the folder that are not among its listed names.
  void keepOnly(const std::string& dir, const std::vector<std::string>& names) {
    const std::string prefix = dir + "/";
    std::lock_guard<std::mutex> hold(mu_);
    for (auto it = kept_.begin(); it != kept_.end();) {
      const std::string& path = it->first;
      const bool inDir = path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                         path.find('/', prefix.size()) == std::string::npos;
      if (inDir && !std::binary_search(names.begin(), names.end(), path.substr(prefix.size()))) {
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  // File times advance in steps of the kernel's clock tick: a file changed in the same tick as
  // it was read would keep its identity. One changed well before the read cannot be changed again
  // without a later change time.
  static bool changedLongBefore(const FileIdentity& file, std::chrono::system_clock::time_point readStart) {
    const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(file.ctime.tv_sec) + std::chrono::nanoseconds(file.ctime.tv_nsec)));
    // With a change at 10.000 s, a read starting at 10.050 s is too close to be remembered, while
    // one starting at 10.101 s is late enough.
    return changed + std::chrono::milliseconds(100) < readStart;
  }

  struct Kept {
    FileIdentity file;
    Result<SummaryWithTime> answer;
  };
  // Guards kept_; held for map accesses and the second identity check, but not while a file is
  // decoded.
  std::mutex mu_;
  std::map<std::string, Kept> kept_;
};

summaryMemo& keptSummaries() {
  static summaryMemo memo;
  return memo;
}

}  // namespace

Error decodeSingleJSONFile(const std::string& path, historyFileHeader& target) {
  bool read = false;
  return decodeHeaderFile(path, target, read);
}

namespace {

// Serves both CrawlFile and CrawlFileRows. The crawl data wins over the caller's summary for the
// base URL and the version; readHistorySummaryOf prefers the stored summary instead, which by then
// holds the values settled here.
template <class File>
Result<HistorySummary> normalizeSummaryOf(const File& file, HistorySummary summary, TimePoint now) {
  summary.BaseURL = firstHistoryValue({file.BaseURL, file.SiteInfo.BaseURL, summary.BaseURL});
  Result<std::string> status = normalizeHistoryStatus(summary.Status);
  if (status.err) return status.err;
  summary.Status = status.value;
  summary.Version = utf8::trim(file.Version);
  summary.Legacy = false;

  TimePoint start;
  // A start time that was given but cannot be parsed is an error, whereas an unusable creation
  // time in the crawl file is passed over in favour of now.
  if (!summary.StartedAt.empty()) {
    if (!parseHistoryTime(summary.StartedAt, start)) {
      return Error::New("invalid started_at " + quote(summary.StartedAt));
    }
  } else if (!parseHistoryTime(file.CreatedAt, start)) {
    start = now;
  }
  summary.StartedAt = historySummaryTime(start);

  bool hasFinish = true;
  TimePoint finish;
  if (!summary.FinishedAt.empty()) {
    if (!parseHistoryTime(summary.FinishedAt, finish)) {
      return Error::New("invalid finished_at " + quote(summary.FinishedAt));
    }
  } else if (unfinishedStatus(summary.Status)) {
    // Only a missing finish time is left open for an unfinished status; one that was given is
    // parsed and kept whatever the status.
    hasFinish = false;
  } else {
    finish = now;
  }
  if (hasFinish) {
    // Equal times are allowed. The check also covers defaults: a completed crawl with no times of
    // its own and a CreatedAt one hour ahead of now gets now as its finish and is refused.
    if (finish < start) return Error::New("finished_at precedes started_at");
    summary.FinishedAt = historySummaryTime(finish);
  } else {
    summary.FinishedAt.clear();
  }
  return summary;
}

}  // namespace

Result<HistorySummary> normalizeWrittenHistorySummary(const CrawlFile& file, HistorySummary summary,
                                                      TimePoint now) {
  return normalizeSummaryOf(file, std::move(summary), now);
}

Result<SummaryWithTime> readHistorySummary(const std::string& path, const std::string& name,
                                           const struct stat& st) {
  bool read = false;
  return readHistorySummaryOf(path, name, st, read);
}

namespace {

Result<SummaryWithTime> readHistorySummaryOf(const std::string& path, const std::string& name,
                                             const struct stat& st, bool& read) {
  historyFileHeader header;
  if (Error e = decodeHeaderFile(path, header, read)) return e;
  // Any JSON object could decode without error, so at least one of these crawl fields has to be
  // present. A history_summary alone is not enough.
  if (header.Version.empty() && header.CreatedAt.empty() && header.BaseURL.empty() &&
      header.SiteInfoBaseURL.empty()) {
    return Error::New("file does not contain a crawl snapshot");
  }
  const std::string fileID = historyCrawlIDFromFileName(name);
  // A snapshot with the stored ID "a1" that was renamed to "b2.kscrawl.json" is refused here. An
  // empty stored ID is accepted and filled in from the name.
  if (header.HasSummary && !header.Summary.CrawlID.empty()) {
    if (Error e = validateHistoryCrawlID(header.Summary.CrawlID)) return e;
    if (header.Summary.CrawlID != fileID) {
      return Error::New("metadata crawl id " + quote(header.Summary.CrawlID) +
                        " does not match filename id " + quote(fileID));
    }
  }
  HistorySummary s = header.HasSummary ? header.Summary : HistorySummary{};
  s.CrawlID = fileID;
  // Decided by whether the file holds a summary, overriding any stored flag. Without one the
  // status is empty too, which normalizeHistoryStatus turns into "completed".
  s.Legacy = !header.HasSummary;
  s.BaseURL = firstHistoryValue({s.BaseURL, header.BaseURL, header.SiteInfoBaseURL});
  s.Version = firstHistoryValue({s.Version, header.Version});
  Result<std::string> status = normalizeHistoryStatus(s.Status);
  if (status.err) return status.err;
  s.Status = status.value;

  // Without stored times the crawl file's creation time stands for both ends, else the file's
  // modification time.
  auto fallbackTime = [&] {
    TimePoint t;
    if (parseHistoryTime(header.CreatedAt, t)) return t;
    return modTime(st);
  };
  TimePoint start;
  if (header.HasSummary && !s.StartedAt.empty()) {
    if (!parseHistoryTime(s.StartedAt, start)) return Error::New("invalid started_at " + quote(s.StartedAt));
  } else {
    start = fallbackTime();
  }
  s.StartedAt = historySummaryTime(start);

  // The sort key for the listing: the finish time if there is one, else the start, so an
  // unfinished crawl is placed by when it began.
  TimePoint newest = start;
  if (header.HasSummary && !s.FinishedAt.empty()) {
    TimePoint finish;
    if (!parseHistoryTime(s.FinishedAt, finish)) return Error::New("invalid finished_at " + quote(s.FinishedAt));
    if (finish < start) return Error::New("finished_at precedes started_at");
    s.FinishedAt = historySummaryTime(finish);
    newest = finish;
  } else if (header.HasSummary && unfinishedStatus(s.Status)) {
    s.FinishedAt.clear();
  } else {
    // Without a stored summary, start and finish come from the same fallback and are equal. The
    // comparison matters when a summary has a start but no finish: a start of 10:00 with a
    // creation time of 09:00 is refused.
    TimePoint finish = fallbackTime();
    if (finish < start) return Error::New("finished_at precedes started_at");
    s.FinishedAt = historySummaryTime(finish);
    newest = finish;
  }
  return SummaryWithTime{s, newest};
}

}  // namespace

// Joins slug, UTC time with nanoseconds, and eight random bytes in hex, as in
// "example-com-20240102T030405.000000006Z-" followed by 16 digits. The random part tells apart
// crawls of one host with the same time.
Result<std::string> historyStore::newCrawlID(const std::string& baseURL, TimePoint t) const {
  std::string slug = historyHostSlug(baseURL);
  unsigned char raw[8];
  Error e = random ? random(raw, sizeof raw) : systemRandom(raw, sizeof raw);
  if (e) return Error::Wrapf("generate crawl id", e);
  std::string id = slug + "-" + utcFormat(t, "%Y%m%dT%H%M%S") + strf(".%09ldZ", nanosOfSecond(t)) + "-" +
                   hexOf(raw, sizeof raw);
  if (Error bad = validateHistoryCrawlID(id)) return bad;
  return id;
}

namespace {

// Writes the snapshot of a CrawlFile or of the shared rows of the current crawl (CrawlFileRows),
// streaming its text into the temporary file.
template <class File>
Result<HistorySummary> writeSnapshotOf(const historyStore& self, const File& fileIn, HistorySummary summary) {
  const std::string folder = utf8::trim(self.dir);
  if (folder.empty()) return Error::New("history directory is empty");
  // Works on a copy because self is const and an empty clock has to be replaced before it is
  // called. The clock is read once, so the defaults and the generated ID agree on one moment.
  historyStore store = self;
  if (!store.clock) store.clock = [] { return Clock::now(); };
  if (Error e = makeDirectories(folder, 0755)) return Error::Wrapf("create history directory", e);
  const TimePoint now = store.clock();

  const bool givenID = !summary.CrawlID.empty();
  if (givenID) {
    if (Error e = validateHistoryCrawlID(summary.CrawlID)) return e;
  }
  // Has to come before the ID is made, since the slug is taken from the normalised base URL.
  Result<HistorySummary> normalized = normalizeSummaryOf(fileIn, summary, now);
  if (normalized.err) return normalized.err;
  summary = normalized.value;

  // The stored file names its base URL and creation time; a crawl without them gets the site
  // information's URL and the summary's times (a copy is made only then).
  const File* file = &fileIn;
  File completed;
  if (fileIn.BaseURL.empty() || fileIn.CreatedAt.empty()) {
    completed = fileIn;
    if (completed.BaseURL.empty()) completed.BaseURL = completed.SiteInfo.BaseURL;
    // The finish time is preferred: with a start of 10:00 and a finish of 10:05, the creation time
    // becomes 10:05. An unfinished crawl falls back to its start, which normalisation has always
    // filled in.
    if (completed.CreatedAt.empty()) completed.CreatedAt = firstHistoryValue({summary.FinishedAt, summary.StartedAt});
    file = &completed;
  }

  // Held across all attempts including the disk writes, so snapshots in this process are written
  // one after another.
  std::lock_guard<std::mutex> hold(historyWriteMutex());
  for (int attempt = 0; attempt < kIDAttempts; ++attempt) {
    // The ID is set before the body runs because it is written inside the summary as well as in
    // the file name. Each further attempt draws new random bytes and encodes the text again from
    // the start.
    if (!givenID) {
      Result<std::string> id = store.newCrawlID(summary.BaseURL, now);
      if (id.err) return id.err;
      summary.CrawlID = id.value;
    }
    Error e;
    try {
      e = atomicWriteHistoryFileWith(folder + "/" + summary.CrawlID + kCrawlFileSuffix, [&](FileSink& out) {
        json::Writer w([&](std::string_view piece) { out.write(piece); }, /*indent=*/true,
                       self.encoding.bufferBytes ? self.encoding.bufferBytes : kSnapshotBufferBytes);
        w.setPieces({self.encoding.threads, self.encoding.elementsPerPiece});
        w.beginObject();
        json::writeMembers(w, *file);
        w.key("history_summary");
        json::write(w, summary);
        w.endObject();
        // The line feed goes straight to the sink, past the writer's buffer; without this flush it
        // would land ahead of the text still buffered.
        w.flush();
        out.write("\n");
      });
    } catch (const std::exception& failed) {
      // By the time the exception arrives here, atomicWriteHistoryFileWith has already removed the
      // temporary file.
      return Error::Wrapf("encode history snapshot", Error::New(failed.what()));
    }
    if (!e) return summary;
    // Only a clash on a generated ID is worth another attempt. An ID the caller chose is never
    // replaced, so its clash is returned.
    if (givenID || !e.is(errSnapshotExists)) return e;
  }
  return Error::Wrapf("allocate unique crawl id", errSnapshotExists);
}

}  // namespace

Result<HistorySummary> historyStore::writeSnapshot(const CrawlFile& file, HistorySummary summary) const {
  return writeSnapshotOf(*this, file, std::move(summary));
}

Result<HistorySummary> historyStore::writeSnapshot(const CrawlFileRows& file, HistorySummary summary) const {
  return writeSnapshotOf(*this, file, std::move(summary));
}

Result<HistoryListing> historyStore::listSummaries() const {
  HistoryListing out;
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  if (names.err) {
    // A folder that does not exist yet is an empty history, not a failure.
    if (names.err.is(errDirectoryMissing)) return out;
    return Error::Wrapf("list history directory", names.err);
  }
  // IDs are counted in a first pass so that every file sharing one is reported. Noticing
  // duplicates along the way would let the first of them be listed as if it were the only one.
  std::map<std::string, int> idCount;
  for (const auto& name : names.value) {
    if (isHistorySnapshotName(name)) ++idCount[historyCrawlIDFromFileName(name)];
  }
  std::vector<SummaryWithTime> found;
  for (const auto& name : names.value) {
    if (!isHistorySnapshotName(name)) continue;
    const std::string id = historyCrawlIDFromFileName(name);
    const std::string path = dir + "/" + name;
    auto problem = [&](std::string msg) { out.problems.push_back({id, name, std::move(msg)}); };
    if (idCount[id] > 1) {
      problem("duplicate crawl id");
      continue;
    }
    struct stat st{};
    // lstat looks at the entry itself, so links are seen as links, and pipes or folders are turned
    // away before anything tries to open them.
    if (::lstat(path.c_str(), &st) != 0) {
      problem(osError("lstat", path, errno).text());
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      problem("snapshot is a symbolic link");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      problem("snapshot is not a regular file");
      continue;
    }
    Result<SummaryWithTime> s = keptSummaries().read(path, name, st);
    if (s.err) {
      problem(s.err.text());
      continue;
    }
    found.push_back(std::move(s.value));
  }
  // Drops memo entries of files that have left the folder, which keeps the memo from growing as
  // snapshots come and go.
  keptSummaries().keepOnly(dir, names.value);
  std::sort(found.begin(), found.end(), [](const SummaryWithTime& a, const SummaryWithTime& b) {
    if (a.newest != b.newest) return a.newest > b.newest;
    // Equal times are ordered by ID, descending, so that the listing does not change between
    // calls; std::sort alone promises no order for ties.
    return a.summary.CrawlID > b.summary.CrawlID;
  });
  for (auto& f : found) out.summaries.push_back(std::move(f.summary));
  std::stable_sort(out.problems.begin(), out.problems.end(),
                   [](const HistoryFileError& a, const HistoryFileError& b) { return a.FileName < b.FileName; });
  return out;
}

// Searches the folder instead of building a path from the ID, because a "legacy-" ID is a hash
// that cannot be turned back into a name and the suffix may differ in case.
Result<LocatedSnapshot> historyStore::locateSnapshot(const std::string& crawlID) const {
  if (Error e = validateHistoryCrawlID(crawlID)) return e;
  auto notFound = [&] { return Error::Wrap(errSnapshotNotFound.text() + ": " + crawlID, errSnapshotNotFound); };
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  if (names.err) {
    if (names.err.is(errDirectoryMissing)) return notFound();
    return Error::Wrapf("list history directory", names.err);
  }
  std::string match;
  for (const auto& name : names.value) {
    if (!isHistorySnapshotName(name) || historyCrawlIDFromFileName(name) != crawlID) continue;
    // Matches listSummaries, which lists none of the files that share an ID; picking one would
    // depend on the order of the names.
    if (!match.empty()) return Error::New("crawl id " + quote(crawlID) + " is ambiguous");
    match = name;
  }
  if (match.empty()) return notFound();
  const std::string path = dir + "/" + match;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    return Error::Wrapf("stat history snapshot " + quote(crawlID), osError("lstat", path, errno));
  }
  if (S_ISLNK(st.st_mode)) return Error::New("history snapshot " + quote(crawlID) + " is a symbolic link");
  if (!S_ISREG(st.st_mode)) return Error::New("history snapshot " + quote(crawlID) + " is not a regular file");
  // Uses the same memo as the listing. A file that exists but whose header is refused gives an
  // error here rather than not found.
  Result<SummaryWithTime> s = keptSummaries().read(path, match, st);
  if (s.err) return Error::Wrapf("read history metadata " + quote(crawlID), s.err);
  return LocatedSnapshot{path, s.value.summary};
}

}  // namespace zv
