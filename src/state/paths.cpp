/*
 * Works out the configuration and audits folders and writes files into them with plain POSIX
 * calls. Asking for the configuration path first copies an older tree over when the new folder is
 * absent; ensureConfigDir creates the folder later, when a caller is about to write. Artifact
 * writes go through auditsDir, makeDirs and writeNewFile, then a rename puts the finished file in
 * place. The folder and file checks use lstat or O_NOFOLLOW, so a link in the last path component
 * is not taken for its target.
 */
#include "state/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/strfmt.h"
#include "base/timefmt.h"
#include "platform/system_paths.h"
#include "state/text_utils.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigFolderName = "ZerurIVU";
constexpr const char* kLegacyConfigFolderName = "Kestrum";

// Works on the text alone, without touching the disk: "." joined with "x" gives "x", a path
// relative to the working folder.
std::string joinPath(const std::string& a, std::string_view b) {
  return (fs::path(a) / fs::path(b)).lexically_normal().string();
}

// Lexically normal form without a trailing "/".
std::string normalDir(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  // "/a/b/" has an empty last component, so its parent "/a/b" is the same folder. makeDirs
  // compares privateDir as a string with slash-free prefixes, and a trailing slash would keep it
  // from matching.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p.string();
}

bool isDir(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a dangling link too, since lstat looks at the link itself.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// mkdir -p: missing folders are created with `mode`, except `privateDir` (when it is one of
// them), which gets 0700.
bool makeDirs(const std::string& path, mode_t mode, const std::string& privateDir = {}) {
  if (path.empty()) return false;
  if (isDir(path)) return true;
  std::string partial;
  size_t i = 0;
  // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one is skipped, and i ends past the
  // size, which stops the loop.
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    i = slash + 1;
    if (partial.empty() || isDir(partial)) continue;
    mode_t m = (!privateDir.empty() && partial == privateDir) ? 0700 : mode;
    // EEXIST is let through because another process may have made the folder since the check
    // above; the next line settles what is there.
    if (::mkdir(partial.c_str(), m) != 0 && errno != EEXIST) return false;
    if (!isDir(partial)) return false;  // something else of that name, or a link
  }
  return true;
}

// Entry names of a folder in lexical order; false when it cannot be read.
bool listSorted(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

bool readWhole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Checks the opened file itself, so the answer holds even if the path was replaced after the
  // caller's lstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // One write may take only part of the data, so the rest is offered again.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes a new file that must not exist yet (never replaces anything, never follows a link).
bool writeNewFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  // close stands first so that it runs even after a failed write, and its own error also counts as
  // failure.
  ok = (::close(fd) == 0) && ok;
  // O_EXCL means this call created the file, so removing the partial one cannot destroy older
  // content.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

void migrateLegacyConfigDir(const std::string& oldDir, const std::string& newDir) {
  // The existence of newDir is the only sign that the copy was already made.
  if (oldDir == newDir || exists(newDir) || !isDir(oldDir)) return;
  std::string newRoot = normalDir(newDir);
  // Depth-first walk in lexical order with an explicit stack of paths relative to oldDir.
  std::vector<std::string> stack;
  std::vector<std::string> names;
  if (!listSorted(oldDir, names)) return;
  // Pushed in reverse so that names come off in order: with a and b, b goes in first, and a with
  // its whole subtree is handled before b.
  for (auto it = names.rbegin(); it != names.rend(); ++it) stack.push_back(*it);
  std::string content;
  while (!stack.empty()) {
    std::string rel = std::move(stack.back());
    stack.pop_back();
    std::string from = joinPath(oldDir, rel);
    std::string to = joinPath(newDir, rel);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      makeDirs(to, 0755, newRoot);
      if (!listSorted(from, names)) continue;
      for (auto it = names.rbegin(); it != names.rend(); ++it) stack.push_back(rel + "/" + *it);
    } else if (S_ISREG(st.st_mode)) {
      if (exists(to)) continue;
      if (!readWhole(from, content)) continue;
      if (!makeDirs(fs::path(to).parent_path().string(), 0755, newRoot)) continue;
      writeNewFile(to, content, 0600);
    }
    // Symbolic links, sockets, devices and the like are not copied.
  }
}

std::string kestrumConfigDir() {
  std::string base = platform::userConfigDir();
  if (base.empty()) base = ".";
  std::string newDir = joinPath(base, kConfigFolderName);
  std::string oldDir = joinPath(base, kLegacyConfigFolderName);
  // Must run before ensureConfigDir creates newDir, because an existing folder stops the copy.
  migrateLegacyConfigDir(oldDir, newDir);
  return newDir;
}

Error ensureConfigDir(const std::string& dir) {
  std::string d = normalDir(dir);
  // Passing d as the private folder too gives 0700 to it alone, while missing parents get 0755.
  if (makeDirs(d, 0755, d)) return {};
  return Error::New(strf("mkdir %s: %s", dir.c_str(), std::strerror(errno)));
}

std::string auditsDirPath() {
  std::string exe = platform::executablePath();
  std::error_code ec;
  fs::path folder = exe.empty() ? fs::current_path(ec) : fs::path(exe).parent_path();
  return (folder / "audits").lexically_normal().string();
}

std::string auditsDir() {
  std::string dir = auditsDirPath();
  makeDirs(dir, 0755);
  return dir;
}

std::string writeAuditArtifact(std::string_view kind, std::string_view key, std::string_view ext,
                               std::string_view content) {
  if (content.empty()) return {};
  std::string dir = joinPath(joinPath(auditsDir(), "artifacts"), kind);
  if (!makeDirs(dir, 0755)) return {};
  std::string name = shortSHA256(key);
  if (name.empty()) name = shortSHA256(rfc3339UTCNano(Clock::now()));
  std::string path = joinPath(dir, name + std::string(ext));
  // Write beside the target and rename over it, so a reader never sees half a file.
  static std::atomic<unsigned long long> sequence{0};
  // The process id keeps processes apart and the counter keeps threads apart, as in
  // "name.html.41.0.tmp"; writeNewFile would refuse a name already taken. Staying in the same
  // folder keeps the rename within one file system.
  std::string tmp = path + strf(".%ld.%llu.tmp", static_cast<long>(::getpid()), sequence++);
  if (!writeNewFile(tmp, content, 0644)) return {};
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return {};
  }
  return path;
}

Result<std::string> auditArtifactDir(std::string_view kind) {
  std::string dir = joinPath(joinPath(auditsDir(), "artifacts"), kind);
  if (makeDirs(dir, 0755)) return dir;
  // With errno at 0 the message would describe success, so EEXIST is reported instead.
  return Error::New(strf("mkdir %s: %s", dir.c_str(), std::strerror(errno ? errno : EEXIST)));
}

}  // namespace zv
