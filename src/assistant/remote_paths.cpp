/*
 * Converts remote paths between the forms the assistant uses, working on the text alone, and also
 * orders trees, shortens text and names artifact files. Most functions first turn backslashes into
 * "/" and then strip or clean. A requested path goes through resolveTovakRemotePath, and the
 * relative result can then be joined to the root. The one shared state is the artifact counter.
 */
#include "assistant/remote_paths.h"

#include <algorithm>

#include <atomic>
#include <chrono>

#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/utf8.h"

namespace zv {

namespace {

const char* const kErrControl = "путь содержит недопустимые управляющие символы";
const char* const kErrEmpty = "укажи путь к файлу";
const char* const kErrRelative = "укажи путь относительно root path";
const char* const kErrOutside = "путь выходит за пределы root path";
const char* const kErrRootItself = "укажи путь к конкретному файлу";
const char* const kErrInside = "путь должен оставаться внутри root path";

std::string slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The result is a view into the argument. When that is a temporary from slashes(), it must be
// copied or compared within the same expression.
std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Works on cleaned paths, where any remaining ".." stands at the front. A name such as "..data"
// does not count as climbing.
bool escapesRoot(std::string_view p) { return p == ".." || p.starts_with("../"); }

// The last element of a path, trailing "/" removed first; "" gives "." and a
// path of slashes only "/".
std::string_view baseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Atomic, so two threads that read the same clock value still get different artifact names.
std::atomic<uint64_t> artifactCounter{0};

// The longest file name that servers take, in bytes.
constexpr size_t kMaxRemoteNameBytes = 255;

}  // namespace

// Keeps a stack of segments: "a/./b//../c" gives "a/c". A ".." with nothing to remove is dropped
// under a leading "/" but kept in a relative path, so "../x/../../y" gives "../../y" and callers
// can see that it climbs.
std::string cleanSlashPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    std::string_view seg = p.substr(i, slash - i);
    i = slash + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out.append(parts[k]);
  }
  // Empty output means a relative path whose segments cancelled out, such as "a/.."; a rooted path
  // has at least "/".
  return out.empty() ? std::string(".") : out;
}

std::string cleanRemoteRoot(std::string_view root) {
  std::string p = utf8::trim(slashes(root));
  if (p.empty()) return p;
  p = cleanSlashPath(p);
  // Both spellings become "." so that later code has one value to test for a root that adds no
  // prefix.
  if (p == "/" || p == ".") return ".";
  return p;
}

std::string tovakSlashPath(std::string_view p) { return std::string(trimSlashes(slashes(p))); }

void sortTovakTree(std::vector<TovakFileEntry>& entries) {
  // Any type other than "dir" and "file" ranks last. The sort is stable, so entries equal in type
  // and path keep their order.
  auto rank = [](const std::string& type) { return type == "dir" ? 0 : type == "file" ? 1 : 2; };
  std::stable_sort(entries.begin(), entries.end(), [&](const TovakFileEntry& a, const TovakFileEntry& b) {
    if (rank(a.Type) != rank(b.Type)) return rank(a.Type) < rank(b.Type);
    return a.Path < b.Path;
  });
}

std::string tovakStoredPath(std::string_view p) { return std::string(trimSlashes(slashes(utf8::trimSpace(p)))); }

Result<std::string> resolveTovakRemotePath(std::string_view rootPath, std::string_view requested) {
  const std::string root = cleanRemoteRoot(rootPath);
  const std::string req = utf8::trim(slashes(requested));
  // The explicit length 3 is needed to include the NUL, which would otherwise end the literal.
  if (req.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return Error::New(kErrControl);
  if (req.empty()) return Error::New(kErrEmpty);
  if (root == "." && req.front() == '/') return Error::New(kErrRelative);
  // Cleaning comes before the climb test, so "a/../b" passes as "b" while "a/../../x" becomes
  // "../x" and is refused.
  std::string p = cleanSlashPath(req);
  if (p == "." || p == "/") return Error::New(kErrEmpty);
  if (escapesRoot(p)) return Error::New(kErrOutside);
  if (p.front() == '/') {
    if (root.empty() || root == ".") return Error::New(kErrRelative);
    std::string_view rootBare = root;
    while (!rootBare.empty() && rootBare.back() == '/') rootBare.remove_suffix(1);
    if (p == root || p == rootBare) return Error::New(kErrRootItself);
    // The closing "/" makes the prefix end at a whole segment. With root "/var/www",
    // "/var/www/a/b.php" gives "a/b.php", but "/var/www2/a" is refused.
    std::string prefix = std::string(rootBare) + "/";
    if (!p.starts_with(prefix)) return Error::New(kErrInside);
    p.erase(0, prefix.size());
  }
  if (p.starts_with("./")) p.erase(0, 2);
  std::string rel(trimSlashes(p));
  if (rel.empty() || escapesRoot(rel)) return Error::New(kErrOutside);
  return rel;
}

std::optional<TovakFileEntry> findTovakTreeEntry(const std::vector<TovakFileEntry>& tree, std::string_view path) {
  const std::string want(trimSlashes(slashes(path)));
  for (const TovakFileEntry& e : tree) {
    if (trimSlashes(slashes(e.Path)) == want) return e;
  }
  return std::nullopt;
}

// Joins text without checking it: a ".." in the relative path stays, so pass a path already
// resolved. Root "/var/www/" and "a/b" give "/var/www/a/b".
std::string joinTovakRemoteRoot(std::string_view rootPath, std::string_view relativePath) {
  const std::string rel(trimSlashes(slashes(relativePath)));
  std::string root = cleanRemoteRoot(rootPath);
  if (root.empty() || root == ".") return rel;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/" + rel;
}

std::string truncateTovakText(std::string_view text, int64_t limit) {
  if (limit <= 0) return {};
  // A text exactly at the limit comes back whole, trailing line feeds included. The marker is
  // added on top of the limit, so a cut result can be longer than limit.
  if (utf8::runeCount(text) <= static_cast<size_t>(limit)) return std::string(text);
  std::string_view cut = utf8::cutRunes(text, static_cast<size_t>(limit));
  while (!cut.empty() && cut.back() == '\n') cut.remove_suffix(1);
  return std::string(cut) + "\n...[truncated]";
}

std::string tovakSiblingArtifactPath(std::string_view path, std::string_view kind) {
  std::string segment(baseName(slashes(path)));
  for (char& c : segment) {
    if (c == ' ' || c == '/' || c == '\\' || c == ':') c = '_';
  }
  const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  const unsigned long long n = ++artifactCounter;
  const std::string tail = strf("_%lld_%llu", nanos, n);
  std::string name = ".zerurivu_" + std::string(kind) + "_";
  // A long file name is cut (never inside a character) so that the whole name fits in a
  // server's 255 bytes.
  const size_t room = kMaxRemoteNameBytes > name.size() + tail.size() ? kMaxRemoteNameBytes - name.size() - tail.size() : 0;
  // The tail is added after the cut, so the part that makes the name unique survives. With kind
  // "bak", a 19-digit time and a one-digit counter, the segment may use 255 - 14 - 22 = 219 bytes.
  name += std::string(utf8::cutBytes(segment, room)) + tail;
  std::string dir(trimSlashes(slashes(path)));
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return name;
  dir = cleanSlashPath(dir.substr(0, slash));
  // A folder that cleans to "." adds nothing, so "a/../b.txt" gives the bare name.
  if (dir == "." || dir.empty()) return name;
  return dir + "/" + name;
}

}  // namespace zv
