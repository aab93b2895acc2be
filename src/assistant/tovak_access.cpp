/*
 * Routes site access to FTP, SSH or WordPress REST by the normalised profile's Kind and turns
 * unsupported kinds into a refusal text. A file read resolves the path under RootPath, looks it up
 * in the profile's Tree, and fetches bytes only if the extension does not already mark it as
 * binary. The bytes then go through buildTovakFilePreview, which sorts binary from text, cleans
 * the text and cuts it. The validity of the raw bytes travels beside the preview. These functions
 * keep no state between calls.
 */
#include "assistant/tovak_access.h"

#include <algorithm>
#include <array>

#include "assistant/remote_paths.h"
#include "assistant/tovak_ftp.h"
#include "assistant/tovak_ssh.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_text.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/http_client.h"
#include "crawler/service_client.h"

namespace zv {

namespace {

// Counted in code points, not bytes, so Cyrillic text gets as many characters as Latin.
constexpr int64_t kPreviewChars = 16000;
constexpr size_t kSniffBytes = 4096;
constexpr int64_t kWordPressBodyLimit = 1024 * 1024;
constexpr size_t kWordPressErrorBytes = 220;

constexpr const char* kReadRefused = "чтение файлов поддержано для FTP и SFTP/SSH";
constexpr const char* kScanRefused = "для структуры файлов поддержаны FTP и SFTP/SSH";
constexpr const char* kBinarySummary = "Файл выглядит бинарным. Preview скрыт.";

// Entries are lower case with their dot, because looksBinaryTovakPath compares them exactly with
// the lowercased suffix.
constexpr std::array<std::string_view, 30> kBinaryExtensions = {
    ".7z",  ".avi", ".bin", ".bmp",  ".class", ".db",  ".dll",  ".eot", ".exe",  ".gif",
    ".gz",  ".ico", ".jar", ".jpeg", ".jpg",   ".mov", ".mp3",  ".mp4", ".pdf",  ".png",
    ".rar", ".so",  ".sqlite", ".tar", ".ttf", ".webm", ".webp", ".woff", ".woff2", ".zip"};

}  // namespace

std::string tovakValidText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool inBadRun = false;
  for (size_t i = 0; i < bytes.size();) {
    size_t len = 1;
    const char32_t r = utf8::decode(bytes, i, len);
    // The length tells a broken byte from a genuine U+FFFD in the input, which takes three bytes
    // and is copied as it is.
    const bool bad = r == utf8::kReplacement && len == 1;
    if (bad) {
      // Only the first bad byte of a run writes a mark: "a", FF, FE, "b" becomes "a", U+FFFD, "b".
      if (!inBadRun) utf8::append(out, utf8::kReplacement);
      inBadRun = true;
    } else {
      out.append(bytes.substr(i, len));
      inBadRun = false;
    }
    i += len;
  }
  return out;
}

bool looksBinaryTovakPath(std::string_view path) {
  std::string_view p = utf8::trimSpace(path);
  const size_t slash = p.find_last_of('/');
  // The dot is searched in the last segment only, so "v1.zip/readme" has no extension. "photo.JPG"
  // gives ".jpg" and counts as binary, and a file named just ".gz" matches too.
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = utf8::toLower(last.substr(dot));
  return std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext) != kBinaryExtensions.end();
}

// size is the length of the remote file, while bytes may hold only its beginning; 0 or less means
// the size is unknown. Binary previews return early with empty content and counts.
TovakFilePreview buildTovakFilePreview(std::string_view profileID, std::string_view path, std::string_view type,
                                       int64_t size, std::string_view bytes) {
  TovakFilePreview pv;
  pv.ProfileID = std::string(profileID);
  pv.Path = tovakSlashPath(path);
  pv.Type = type.empty() ? "file" : std::string(type);
  pv.Size = size;
  pv.ReadAt = tovakNow();
  if (looksBinaryTovakPath(pv.Path)) {
    pv.Binary = true;
    pv.Summary = kBinarySummary;
    return pv;
  }
  const std::string_view sniff = bytes.substr(0, std::min(bytes.size(), kSniffBytes));
  size_t control = 0;
  for (unsigned char c : sniff) {
    // One NUL within the first 4096 bytes is enough to call the file binary.
    if (c == 0) {
      pv.Binary = true;
      pv.Summary = kBinarySummary;
      return pv;
    }
    // Tab, LF, form feed and CR are ordinary in text and are not counted.
    if (c < 32 && c != 9 && c != 10 && c != 12 && c != 13) ++control;
  }
  // More than an eighth must be control bytes: of 4096, 512 still pass as text and 513 do not.
  // Below 8 bytes the division gives 0, so a single one decides; an empty file stays text.
  if (control > sniff.size() / 8) {
    pv.Binary = true;
    pv.Summary = kBinarySummary;
    return pv;
  }
  const std::string text = normalizeTovakTextContent(tovakValidText(bytes));
  const int64_t read = static_cast<int64_t>(bytes.size());
  // Either cause sets the flag: fewer bytes than the known size, or more characters than the
  // preview holds. applyTovakProposedDiff refuses to write over a file whose preview has it set.
  pv.Truncated = (read < size && size > 0) || static_cast<int64_t>(utf8::runeCount(text)) > kPreviewChars;
  pv.Content = truncateTovakText(text, kPreviewChars);
  pv.CharCount = static_cast<int64_t>(utf8::runeCount(pv.Content));
  // Counted on the cut content: two lines joined by one LF give 2, and blank content gives 0.
  pv.LineCount = utf8::isBlank(pv.Content) ? 0 : static_cast<int64_t>(std::count(pv.Content.begin(), pv.Content.end(), '\n')) + 1;
  if (utf8::isBlank(pv.Content)) {
    pv.Summary = "Файл пустой или не содержит текстового preview.";
  } else if (!pv.Truncated) {
    pv.Summary = strf("Файл прочитан: %lld строк.", static_cast<long long>(pv.LineCount));
  } else if (size <= 0) {
    // With no known size, only the character limit can have led here, so no total is named.
    pv.Summary = strf("Показан укороченный preview: %lld байт.", static_cast<long long>(read));
  } else {
    pv.Summary = strf("Показан фрагмент файла: %lld из %lld байт.", static_cast<long long>(read),
                      static_cast<long long>(size));
  }
  return pv;
}

// Asks the REST API for the current user, a request that WordPress answers only for a logged-in
// account, and so tests the credentials without changing the site.
TovakTestOutcome testTovakWordPressAccess(const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (p.SiteURL.empty() || p.Username.empty() || p.Secret.empty()) {
    return {false, "Укажи URL сайта, логин и Application Password WordPress."};
  }
  std::string base = p.SiteURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  HTTPRequest req;
  req.url = base + "/wp-json/wp/v2/users/me";
  req.setHeader("Accept", "application/json");
  req.setHeader("Authorization", "Basic " + base64Encode(p.Username + ":" + p.Secret));
  req.bodyLimit = kWordPressBodyLimit;
  HTTPClientSettings s;
  s.timeout = std::chrono::milliseconds(20000);
  s.responseHeaderTimeout = std::chrono::milliseconds(20000);
  s.follow = true;
  HTTPClient client(s);
  // The client drops the credentials on a redirect to another host.
  client.redirectPolicy = standardRedirectPolicy();
  Result<HTTPResponse> sent = client.send(req);
  if (!sent.ok()) return {false, sent.err.text()};
  const HTTPResponse& resp = sent.value;
  if (resp.status >= 200 && resp.status <= 299) {
    nlohmann::json doc;
    std::string name;
    // parseJSON returns an error, so the negation means success. The status alone decides the
    // outcome; the body only supplies a name, falling back from "name" to "slug" to the login.
    if (!json::parseJSON(resp.body, doc) && doc.is_object()) {
      if (auto it = doc.find("name"); it != doc.end() && it->is_string()) name = it->get<std::string>();
      if (name.empty()) {
        if (auto it = doc.find("slug"); it != doc.end() && it->is_string()) name = it->get<std::string>();
      }
    }
    if (name.empty()) name = p.Username;
    return {true, "WordPress вход подтверждён: " + name};
  }
  std::string body = utf8::trim(resp.body);
  // Keeps a long HTML error page from filling the message.
  if (body.size() > kWordPressErrorBytes) body = body.substr(0, kWordPressErrorBytes) + "...";
  return {false, strf("WordPress REST HTTP %lld: %s", static_cast<long long>(resp.status), body.c_str())};
}

// FTP and SSH logins are tested by a real listing one level deep with a limit of 40 entries, so
// success also shows that the root can be listed.
TovakTestOutcome testTovakAccessProfile(const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (p.Kind == "ftp") {
    Result<std::vector<TovakFileEntry>> scan = scanTovakFTP(1, 40, p);
    if (!scan.ok()) return {false, scan.err.text()};
    return {true, strf("FTP вход подтверждён, найдено элементов: %zu", scan.value.size())};
  }
  if (isTovakSSHKind(p.Kind)) {
    // The test passes true here where scanTovakAccessProfile passes false, and it puts the
    // server's key fingerprint into the message for the user to see.
    Result<TovakSSHScan> scan = scanTovakSSHWithTrust(1, 40, true, p);
    if (!scan.ok()) return {false, scan.err.text()};
    return {true, strf("SSH/SFTP вход подтверждён, найдено элементов: %zu. Ключ сервера: %s", scan.value.entries.size(),
                       scan.value.fingerprint.c_str())};
  }
  if (p.Kind == "wordpress") return testTovakWordPressAccess(p);
  return {false, "Поддержаны FTP, SFTP/SSH и WordPress REST."};
}

Result<std::vector<TovakFileEntry>> scanTovakAccessProfile(int maxDepth, int maxItems, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (maxDepth <= 0) maxDepth = 6;
  if (maxItems <= 0) maxItems = 800;
  if (p.Kind == "ftp") return scanTovakFTP(maxDepth, maxItems, p);
  if (isTovakSSHKind(p.Kind)) {
    Result<TovakSSHScan> scan = scanTovakSSHWithTrust(maxDepth, maxItems, false, p);
    if (!scan.ok()) return scan.err;
    return std::move(scan.value.entries);
  }
  return Error::New(kScanRefused);
}

// Drops the UTF-8 flag; a caller that means to write the text back needs the checked variant.
Result<std::optional<TovakFilePreview>> readTovakAccessFile(std::string_view path, const TovakAccessProfile& profile) {
  Result<TovakAccessRead> read = readTovakAccessFileChecked(path, profile);
  if (!read.ok()) return read.err;
  return std::move(read.value.preview);
}

Result<TovakAccessRead> readTovakAccessFileChecked(std::string_view path, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  // Refused before the path is resolved, so the user hears about the kind and not about a path
  // error.
  if (p.Kind == "wordpress") return Error::New(kReadRefused);
  Result<std::string> rel = resolveTovakRemotePath(p.RootPath, path);
  if (!rel.ok()) return rel.err;
  // A path missing from the tree is no error: it is read as a plain file, with no known size from
  // the tree.
  const std::optional<TovakFileEntry> entry = findTovakTreeEntry(p.Tree, rel.value);
  if (entry && entry->Type == "dir") return Error::New("укажи файл, а не папку");
  // Answered without contacting the server. No bytes were read, so the validity flag stays true.
  if (looksBinaryTovakPath(rel.value)) {
    TovakFilePreview pv;
    pv.ProfileID = p.ID;
    pv.Path = rel.value;
    pv.Type = entry && !entry->Type.empty() ? entry->Type : "file";
    pv.Size = entry ? entry->Size : 0;
    pv.ReadAt = tovakNow();
    pv.Binary = true;
    pv.Summary = "Похоже на бинарный файл. Preview скрыт.";
    return TovakAccessRead{normalizeTovakFilePreview(pv), true};
  }
  Result<TovakRemoteFile> file;
  if (p.Kind == "ftp") {
    file = readTovakFTPFile(rel.value, p);
  } else if (isTovakSSHKind(p.Kind)) {
    file = readTovakSSHFile(rel.value, p);
  } else {
    return Error::New(kReadRefused);
  }
  if (!file.ok()) return file.err;
  const std::string type = entry && !entry->Type.empty() ? entry->Type : "file";
  // The size found by the read wins over the one in the tree. If both are missing it is 0, which
  // turns off the short-read test in buildTovakFilePreview.
  const int64_t size = file.value.size > 0 ? file.value.size : (entry ? entry->Size : 0);
  // Validity is taken from the raw bytes, since the preview text has already been cleaned.
  return TovakAccessRead{normalizeTovakFilePreview(buildTovakFilePreview(p.ID, rel.value, type, size, file.value.bytes)),
                         utf8::valid(file.value.bytes)};
}

}  // namespace zv
