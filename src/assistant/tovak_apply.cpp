/*
 * Takes an approved diff to one of three statuses: applied, rolled_back or needs_review.
 * applyTovakProposedDiff copies what it needs from the stores, compares the remote file with the
 * diff's source, writes, checks a page and records the outcome. The write returns a backup path,
 * and both rollback points pass it to restoreTovakAccessFile, so that path must be kept until the
 * outcome is saved. Local copies carry the data between the two store sections. The replaceable
 * saver is the only state shared between calls here and has its own mutex.
 */
#include "assistant/tovak_apply.h"

#include <mutex>

#include "assistant/tovak_access.h"
#include "assistant/tovak_ftp.h"
#include "assistant/tovak_sites.h"
#include "assistant/tovak_ssh.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_text.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/http_client.h"
#include "crawler/service_client.h"

namespace zv {

namespace {

std::mutex gSaverMu;
TovakAccessSaver gSaver;

Error saveOutcome(const TovakAccessState& st) {
  TovakAccessSaver saver;
  {
    // Copied under the mutex and called after its release, so a slow save does not block the
    // setter and a saver may itself call the setter.
    std::lock_guard<std::mutex> lk(gSaverMu);
    saver = gSaver;
  }
  return saver ? saver(st) : saveTovakAccessState(st);
}

constexpr const char* kAppliedSummary = "Локальный preview обновлён после apply.";

}  // namespace

void setTovakApplySaverForTesting(TovakAccessSaver saver) {
  std::lock_guard<std::mutex> lk(gSaverMu);
  gSaver = std::move(saver);
}

// On success the value is the backup path that restoreTovakAccessFile needs. The path and size
// checks come before the choice of protocol, so FTP and SSH obey the same limits.
Result<std::string> writeTovakAccessFile(std::string_view relativePath, std::string_view content,
                                         const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  const std::string text = normalizeTovakTextContent(content);
  if (!tovakWritableTextPath(relativePath)) return Error::New("apply сейчас разрешён только для текстовых файлов");
  // Measured in bytes after normalisation, as that is the text sent: 98304 bytes (96 * 1024) pass,
  // 98305 do not.
  if (static_cast<int64_t>(text.size()) > kTovakWriteLimit) return Error::New(strf("apply ограничен файлами до %d KB", 96));
  if (p.Kind == "ftp") return writeTovakFTPFile(relativePath, text, p);
  if (isTovakSSHKind(p.Kind)) return writeTovakSSHFile(relativePath, text, p);
  return Error::New("запись поддержана для FTP и SFTP/SSH");
}

Error restoreTovakAccessFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (p.Kind == "ftp") return restoreTovakFTPFile(relativePath, backupPath, p);
  if (isTovakSSHKind(p.Kind)) return restoreTovakSSHFile(relativePath, backupPath, p);
  return Error::New("откат поддержан для FTP и SFTP/SSH");
}

// The most specific address wins: the task's URL, its BaseURL, the profile's SiteURL, then the
// base of the current audit.
std::string resolveTovakSmokeURL(const TovakState& tasks, std::string_view taskID, const TovakAccessProfile& profile) {
  for (const TovakTask& t : tasks.Tasks) {
    if (t.ID != taskID) continue;
    std::string u = utf8::trim(t.URL);
    if (u.empty()) u = utf8::trim(t.BaseURL);
    if (!u.empty()) return u;
    // The task was found but has no address, so the search stops and the profile is tried.
    break;
  }
  if (std::string u = utf8::trim(profile.SiteURL); !u.empty()) return u;
  return currentAuditBaseURL();
}

TovakSmokeOutcome runTovakSmoke(std::string_view url) {
  const std::string u = utf8::trim(url);
  // An empty address counts as a failed check, so during an apply it leads to a rollback.
  if (u.empty()) return {0, false, "Smoke URL не задан."};
  const std::string scheme = utf8::asciiLower(u.substr(0, u.find(':')));
  if (u.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
    return {0, false, "Smoke URL должен начинаться с http:// или https://: " + u};
  }
  HTTPRequest req;
  req.url = u;
  req.setHeader("User-Agent", "ZerurIVU-Tovak-Smoke/1.0");
  // Only the status decides, so the body is declined.
  req.wantBody = [](const HTTPResponse&) { return false; };
  HTTPClientSettings s;
  s.timeout = std::chrono::milliseconds(20000);
  s.responseHeaderTimeout = std::chrono::milliseconds(20000);
  s.follow = true;
  HTTPClient client(s);
  // Up to ten redirects, so that a redirect loop the change made fails the check.
  client.redirectPolicy = standardRedirectPolicy();
  Result<HTTPResponse> sent = client.send(req);
  if (!sent.ok()) return {0, false, sent.err.text()};
  const HTTPResponse& r = sent.value;
  // Redirects are followed first, so this judges the final answer: 399 passes and 400 fails.
  if (r.status >= 200 && r.status <= 399) {
    return {r.status, true, strf("Smoke OK: HTTP %lld · %s", static_cast<long long>(r.status), r.url.c_str())};
  }
  return {r.status, false, strf("Smoke warning: HTTP %lld · %s", static_cast<long long>(r.status), r.url.c_str())};
}

Result<std::optional<TovakApplyResult>> applyTovakProposedDiff(std::string_view taskID, const TovakStoreSection& section) {
  // The callbacks fill local variables through references, so section has to run fn before it
  // returns.
  auto locked = [&section](const std::function<void()>& fn) {
    if (section) {
      section(fn);
    } else {
      fn();
    }
  };

  // The stores are read in one section; the remote work below holds no lock.
  Error refused;
  // Filled inside the section and used after it; later edits to diff change this copy until the
  // outcome is stored.
  TovakState tasks;
  TovakProposedDiff diff;
  TovakAccessProfile profile;
  locked([&] {
    Result<TovakState> loadedTasks = loadTovakState();
    if (!loadedTasks.ok()) {
      refused = loadedTasks.err;
      return;
    }
    tasks = std::move(loadedTasks.value);
    Result<TovakAccessState> loaded = loadTovakAccessState();
    if (!loaded.ok()) {
      refused = loaded.err;
      return;
    }
    std::optional<TovakProposedDiff> stored = normalizeTovakProposedDiff(loaded.value.ProposedDiff);
    if (!stored) {
      refused = Error::New("черновик diff не найден");
      return;
    }
    diff = *stored;
    const std::string task = utf8::trim(taskID);
    // The comparison needs both IDs: an empty taskID accepts whichever diff is stored, and a diff
    // without a task fits any request.
    if (!task.empty() && !diff.TaskID.empty() && task != diff.TaskID) {
      refused = Error::New("выбран другой FixTask");
      return;
    }
    // Each recorded outcome replaces this status, so a repeated apply is refused until the diff is
    // approved again.
    if (diff.Status != "approved") {
      refused = Error::New("сначала одобри diff");
      return;
    }
    for (const TovakAccessProfile& p : loaded.value.Profiles) {
      if (p.ID == diff.ProfileID) {
        profile = p;
        // Leaving here skips the refusal after the loop, which is reached only when no profile
        // matches.
        return;
      }
    }
    refused = Error::New("access profile not found");
  });
  if (refused) return refused;

  Result<TovakAccessRead> fresh = readTovakAccessFileChecked(diff.FilePath, profile);
  if (!fresh.ok()) return fresh.err;
  // A truncated preview has to be refused because the write replaces the whole file, including the
  // part that was not seen.
  const std::optional<TovakFilePreview>& pv = fresh.value.preview;
  // Bytes that are not UTF-8 were replaced in the preview; writing the new text would destroy
  // them without the hash noticing.
  if (!pv || pv->Binary || pv->Truncated || utf8::isBlank(pv->Content) || !fresh.value.validUTF8) {
    return Error::New("перед apply нужен полный текстовый preview файла");
  }
  // The hash covers the cleaned preview text, not the raw bytes, so SourceHash has to come from
  // text prepared the same way.
  if (tovakContentHash(pv->Content) != diff.SourceHash) {
    return Error::New("файл изменился после чтения. Сначала перечитай файл и запроси новый diff");
  }
  // Returns before this point leave the site untouched. Once the write has succeeded, a failure
  // has to go through the restore. A failed write returns without touching the store, so the diff
  // stays approved.
  Result<std::string> backup = writeTovakAccessFile(diff.FilePath, diff.ProposedContent, profile);
  if (!backup.ok()) return backup.err;

  const std::string smokeURL = resolveTovakSmokeURL(tasks, diff.TaskID, profile);
  const TovakSmokeOutcome smoke = runTovakSmoke(smokeURL);

  TovakApplyResult res;
  res.DiffID = diff.ID;
  res.TaskID = diff.TaskID;
  res.ProfileID = diff.ProfileID;
  res.FilePath = diff.FilePath;
  res.AppliedAt = tovakNow();
  res.BackupPath = backup.value;
  res.SmokeURL = smokeURL;
  res.SmokeStatusCode = smoke.status;
  res.SmokeOK = smoke.ok;
  res.SmokeMessage = smoke.message;
  diff.AppliedAt = res.AppliedAt;
  diff.LastError.clear();

  // These follow what the remote file is taken to hold: the proposed text after a good check or a
  // failed restore, the source text after a successful one.
  std::string localText;
  std::string localSummary;
  if (smoke.ok) {
    diff.Status = "applied";
    localText = diff.ProposedContent;
    localSummary = kAppliedSummary;
  } else {
    res.RollbackPath = diff.FilePath;
    if (Error rerr = restoreTovakAccessFile(diff.FilePath, res.BackupPath, profile)) {
      res.RollbackError = rerr.text();
      res.Error = "Smoke-проверка не прошла, автоматический откат завершился ошибкой: " + rerr.text();
      // The change failed its check and could not be undone, so a person has to look; both errors
      // are kept for that.
      diff.Status = "needs_review";
      diff.LastError = res.Error;
      localText = diff.ProposedContent;
      localSummary = kAppliedSummary;
    } else {
      res.RolledBack = true;
      res.RollbackMessage = "Исходная версия файла автоматически восстановлена из backup.";
      diff.Status = "rolled_back";
      // The rollback worked, so the recorded error is the reason for it: the failed check.
      diff.LastError = smoke.message;
      localText = diff.SourceContent;
      localSummary = "Локальный preview восстановлен после автоматического отката.";
    }
  }
  // The text's own length serves as the size, so the short-read test cannot fire and only the
  // character limit can mark this preview as truncated.
  TovakFilePreview local = buildTovakFilePreview(profile.ID, diff.FilePath, "file",
                                                 static_cast<int64_t>(localText.size()), localText);
  local.Summary = localSummary;

  // The outcome goes into the store as it is now: profiles saved meanwhile stay.
  Error serr;
  locked([&] {
    Result<TovakAccessState> now = loadTovakAccessState();
    if (!now.ok()) {
      serr = now.err;
      return;
    }
    TovakAccessState out = std::move(now.value);
    // Only these three fields are replaced in the freshly loaded state.
    out.SelectedFile = local;
    out.ProposedDiff = diff;
    out.LastApply = res;
    serr = saveOutcome(out);
  });
  if (!serr) return std::optional<TovakApplyResult>(res);

  // A file already restored is left alone. If the earlier restore failed, this is a second attempt
  // with the same backup.
  if (!res.RolledBack) {
    if (Error rerr = restoreTovakAccessFile(diff.FilePath, res.BackupPath, profile)) {
      // The value goes back with the error, so the caller still learns the backup path for a
      // manual restore.
      return Result<std::optional<TovakApplyResult>>(
          std::optional<TovakApplyResult>(res),
          Error::Wrap("не удалось сохранить локальное состояние после apply: " + serr.text() +
                          "; аварийный откат также не удался: " + rerr.text(),
                      rerr));
    }
    // The good check was for content that is no longer on the site, so the result must not report
    // it as passed.
    res.SmokeOK = false;
    res.RolledBack = true;
    res.RollbackPath = diff.FilePath;
    res.RollbackMessage =
        "Исходная версия файла восстановлена, потому что ZerurIVU не смог сохранить локальное состояние apply.";
  }
  // Reached only with the source version back on the site, whether restored just now or after the
  // failed check; the store still lacks this outcome.
  return Result<std::optional<TovakApplyResult>>(
      std::optional<TovakApplyResult>(res),
      Error::Wrapf("не удалось сохранить локальное состояние после apply; удалённое изменение отменено", serr));
}

}  // namespace zv
