/*
 * Keeps the tasks store and the access store on disk and brings the access records into a regular
 * form. A load runs from the file through openLocalPayload and a strict JSON decode into the
 * state, and a save runs back through sealing to a private file. The access store passes through
 * the same normalisers on load and on save, so these must leave an already normalised record
 * unchanged, apart from filling gaps. The load also drops records whose profile no longer exists.
 * The one state shared between calls is the counter behind the ids.
 */
#include "assistant/tovak_store.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>

#include "assistant/remote_paths.h"
#include "assistant/secret_store.h"
#include "assistant/tovak_sites.h"
#include "assistant/tovak_text.h"
#include "assistant/tovak_types_json.h"
#include "base/json.h"
#include "base/timefmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "state/paths.h"
#include "storage/file_io.h"

namespace zv {

namespace {

// Passed to truncateTovakText for the preview's content; a text that this shortens is marked
// Truncated.
constexpr int64_t kPreviewCharLimit = 16000;

std::string storeFile(const char* name) { return kestrumConfigDir() + "/" + name; }

// The plain JSON of a store file: (plain, legacy), or the failure. A missing file is blank.
Result<OpenedPayload> readStoreFile(const std::string& path) {
  struct stat st;
  // Only ENOENT counts as an absent store. Any other stat failure goes on to the read, so that its
  // error reaches the caller instead of an unreadable store passing for an empty one.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return OpenedPayload{};
  Result<std::string> content = readWholeFile(path);
  if (!content.ok()) return content.err;
  return openLocalPayload(content.value);
}

// A store decodes strictly: a value of the wrong type is an error, never read as empty, so that
// a damaged file is reported and left as it is instead of being saved over.
template <class Doc>
Result<Doc> decodeStore(const std::string& path, const std::string& plain) {
  Doc doc;
  // Blank text is not valid JSON, so it has to be caught before the parser to count as an empty
  // store.
  if (utf8::isBlank(plain)) return doc;
  nlohmann::json j;
  if (Error err = json::parseJSON(plain, j)) return err;
  if (Error err = json::decodeStrict(j, doc)) return Error::Wrapf("decode " + path, err);
  return doc;
}

// Writing comes last: when creating the folder or sealing fails, the existing file has not been
// touched.
template <class Doc>
Error sealAndWrite(const std::string& path, const Doc& doc) {
  if (Error err = ensureConfigDir(kestrumConfigDir())) return err;
  std::string text = json::toJSON(doc, true);
  Result<std::string> sealed = sealLocalPayload(text);
  if (!sealed.ok()) return sealed.err;
  return writeLocalPrivateFile(path, sealed.value);
}

std::string trimLower(std::string_view s) { return utf8::toLower(utf8::trimSpace(s)); }

std::vector<std::string> trimmedNonBlank(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    std::string t = utf8::trim(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Shared by all prefixes, so two ids of one process differ in their number even when their
// prefixes differ.
std::atomic<int64_t> lastTovakID{0};

}  // namespace

std::string tovakStorePath() { return storeFile("tovak_tasks.json"); }
std::string tovakAccessStorePath() { return storeFile("tovak_access.json"); }

std::string tovakNow() { return rfc3339Local(Clock::now()); }

std::string newTovakID(std::string_view prefix) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  int64_t last = lastTovakID.load();
  int64_t next;
  do {
    // If the clock has not moved past the last id, the number goes one beyond it. With last at
    // 1000, a reading of 1000 gives 1001, and a clock set back to 900 then gives 1002. When
    // another thread gets in first, the failed exchange reloads last and the number is worked out
    // again.
    next = now > last ? now : last + 1;
  } while (!lastTovakID.compare_exchange_weak(last, next));
  return std::string(prefix) + "_" + std::to_string(next);
}

Result<TovakState> loadTovakState() {
  const std::string path = tovakStorePath();
  Result<OpenedPayload> opened = readStoreFile(path);
  if (!opened.ok()) return Result<TovakState>(TovakState{}, opened.err);
  Result<TovakState> doc = decodeStore<TovakState>(path, opened.value.plain);
  if (!doc.ok()) return Result<TovakState>(TovakState{}, doc.err);
  // Sealing waits for a successful decode, so a damaged plain file is never replaced.
  if (opened.value.legacy) (void)saveTovakState(doc.value);
  return doc;
}

Error saveTovakState(const TovakState& state) { return sealAndWrite(tovakStorePath(), state); }

Result<TovakAccessState> loadTovakAccessState() {
  const std::string path = tovakAccessStorePath();
  Result<OpenedPayload> opened = readStoreFile(path);
  if (!opened.ok()) return Result<TovakAccessState>(TovakAccessState{}, opened.err);
  Result<TovakAccessState> doc = decodeStore<TovakAccessState>(path, opened.value.plain);
  if (!doc.ok()) return Result<TovakAccessState>(TovakAccessState{}, doc.err);
  TovakAccessState& st = doc.value;
  // Profiles come first because the checks below look up their ids. An id filled in here lasts
  // only once the state is saved.
  for (TovakAccessProfile& p : st.Profiles) p = normalizeTovakAccessProfile(std::move(p));
  // An active id without a profile is cleared, which lets the first profile take over on the next
  // line. With no profiles it stays empty.
  if (!st.ActiveID.empty() && !tovakAccessExists(st.Profiles, st.ActiveID)) st.ActiveID.clear();
  if (st.ActiveID.empty() && !st.Profiles.empty()) st.ActiveID = st.Profiles.front().ID;
  st.SelectedFile = normalizeTovakFilePreview(std::move(st.SelectedFile));
  // The lookup needs the normalised record, whose ProfileID has been trimmed.
  if (st.SelectedFile && !tovakAccessExists(st.Profiles, st.SelectedFile->ProfileID)) st.SelectedFile.reset();
  st.ProposedDiff = normalizeTovakProposedDiff(std::move(st.ProposedDiff));
  if (st.ProposedDiff && !tovakAccessExists(st.Profiles, st.ProposedDiff->ProfileID)) st.ProposedDiff.reset();
  st.LastApply = normalizeTovakApplyResult(std::move(st.LastApply));
  if (st.LastApply && !tovakAccessExists(st.Profiles, st.LastApply->ProfileID)) st.LastApply.reset();
  if (opened.value.legacy) (void)saveTovakAccessState(st);
  return doc;
}

Error saveTovakAccessState(const TovakAccessState& state) {
  // The caller's state stays as it is: ids, times and defaults filled in here reach the file but
  // not the caller's object. Active id and orphaned records are not repaired until the next load.
  TovakAccessState out = state;
  for (TovakAccessProfile& p : out.Profiles) p = normalizeTovakAccessProfile(std::move(p));
  out.SelectedFile = normalizeTovakFilePreview(std::move(out.SelectedFile));
  out.ProposedDiff = normalizeTovakProposedDiff(std::move(out.ProposedDiff));
  out.LastApply = normalizeTovakApplyResult(std::move(out.LastApply));
  return sealAndWrite(tovakAccessStorePath(), out);
}

TovakAccessProfile normalizeTovakAccessProfile(TovakAccessProfile p) {
  const std::string now = tovakNow();
  if (p.ID.empty()) p.ID = newTovakID("va");
  if (p.CreatedAt.empty()) p.CreatedAt = now;
  // Only an empty time is filled, so loading and saving do not make a profile look edited.
  if (p.UpdatedAt.empty()) p.UpdatedAt = now;
  p.Kind = trimLower(p.Kind);
  if (p.Kind.empty()) p.Kind = "ftp";
  for (std::string* s : {&p.Name, &p.AdminURL, &p.Host, &p.Username, &p.Secret, &p.PrivateKey, &p.Passphrase}) {
    *s = utf8::trim(*s);
  }
  p.SiteURL = normalizeTovakSiteURL(p.SiteURL);
  p.RootPath = cleanRemoteRoot(p.RootPath);
  p.AuthMode = trimLower(p.AuthMode);
  if (p.AuthMode.empty()) p.AuthMode = "password";
  if (p.Host.empty() && !p.SiteURL.empty()) {
    if (std::optional<url::URL> u = url::parse(p.SiteURL)) {
      p.Host = u->hostname();
      const std::string port = u->port();
      if (p.Port == 0 && !port.empty()) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
        // The whole text must be a number in range; otherwise the port stays 0 and the default
        // below applies.
        p.Port = ec == std::errc() && end == port.data() + port.size() ? n : 0;
      }
      if (p.RootPath.empty() && !u->Path.empty() && u->Path != "/") p.RootPath = cleanRemoteRoot(u->Path);
      const std::string scheme = utf8::asciiLower(u->Scheme);
      if (scheme == "ftp" || scheme == "ssh" || scheme == "sftp") p.Kind = scheme;
    }
  }
  // Has to follow the URL step, which may have changed the kind. Other kinds keep the port they
  // have.
  if (p.Port < 1) {
    if (p.Kind == "ftp") p.Port = 21;
    if (p.Kind == "sftp" || p.Kind == "ssh") p.Port = 22;
  }
  if (p.RootPath.empty()) p.RootPath = ".";
  if (p.Name.empty()) p.Name = !p.Host.empty() ? p.Host : !p.SiteURL.empty() ? p.SiteURL : "Новый доступ";
  return p;
}

std::optional<TovakFilePreview> normalizeTovakFilePreview(std::optional<TovakFilePreview> in) {
  if (!in) return std::nullopt;
  TovakFilePreview p = std::move(*in);
  p.ProfileID = utf8::trim(p.ProfileID);
  p.Type = utf8::trim(p.Type);
  p.ReadAt = utf8::trim(p.ReadAt);
  p.Path = tovakStoredPath(p.Path);
  std::string content = normalizeTovakTextContent(p.Content);
  std::string cut = truncateTovakText(content, kPreviewCharLimit);
  // The flag is only ever set here: a preview cut earlier is short now, yet must remain marked on
  // later passes.
  if (cut != content) p.Truncated = true;
  p.Content = std::move(cut);
  p.CharCount = static_cast<int64_t>(utf8::runeCount(p.Content));
  if (utf8::isBlank(p.Content)) {
    p.LineCount = 0;
  } else {
    int64_t lf = 0;
    for (char c : p.Content) lf += c == '\n';
    // A final LF counts as starting another line: "a\nb" has 2 lines and "a\nb\n" has 3.
    p.LineCount = lf + 1;
  }
  if (p.Path.empty()) return std::nullopt;
  return p;
}

std::optional<TovakProposedDiff> normalizeTovakProposedDiff(std::optional<TovakProposedDiff> in) {
  if (!in) return std::nullopt;
  TovakProposedDiff d = std::move(*in);
  for (std::string* s : {&d.ID, &d.TaskID, &d.ProfileID, &d.SourceReadAt, &d.CreatedAt, &d.ApprovedAt, &d.AppliedAt,
                         &d.SourceHash, &d.ProposedHash, &d.Summary, &d.ProviderReply, &d.LastError}) {
    *s = utf8::trim(*s);
  }
  d.FilePath = tovakStoredPath(d.FilePath);
  d.Status = utf8::trim(d.Status);
  if (d.Status.empty()) d.Status = "draft";
  // File texts get uniform line ends but are not trimmed, since their outer whitespace is content.
  // tovakContentHash normalises the same way, so hashes made with it still match.
  d.SourceContent = normalizeTovakTextContent(d.SourceContent);
  d.ProposedContent = normalizeTovakTextContent(d.ProposedContent);
  d.UnifiedDiff = normalizeTovakTextContent(d.UnifiedDiff);
  d.Risks = trimmedNonBlank(d.Risks);
  d.Checks = trimmedNonBlank(d.Checks);
  if (d.FilePath.empty()) return std::nullopt;
  return d;
}

std::optional<TovakApplyResult> normalizeTovakApplyResult(std::optional<TovakApplyResult> in) {
  if (!in) return std::nullopt;
  TovakApplyResult r = std::move(*in);
  for (std::string* s : {&r.DiffID, &r.TaskID, &r.ProfileID, &r.AppliedAt, &r.SmokeURL, &r.SmokeMessage,
                         &r.RollbackMessage, &r.RollbackError, &r.Error}) {
    *s = utf8::trim(*s);
  }
  r.FilePath = tovakStoredPath(r.FilePath);
  r.BackupPath = tovakStoredPath(r.BackupPath);
  r.RollbackPath = tovakStoredPath(r.RollbackPath);
  // A result without a file path is dropped even if it carries an error; the backup and rollback
  // paths may be empty.
  if (r.FilePath.empty()) return std::nullopt;
  return r;
}

}  // namespace zv
