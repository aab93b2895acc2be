/*
 * Carries out a self-update: checks for a release, downloads it beside the running program,
 * verifies it, starts a detached updater script and ends the process shortly afterwards.
 * SelfUpdate::apply admits one run at a time; run takes the steps in a fixed order, and a step
 * that fails ends it with a refusal message. DownloadFile holds the download until it is verified
 * and renamed. applyAppUpdate works on one process-wide SelfUpdate, which replaceProcessUpdate can
 * exchange under a mutex.
 */
#include "update/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/service_client.h"
#include "platform/process.h"
#include "platform/system_paths.h"
#include "update/release.h"
#include "update/updater_script.h"

namespace zv {

namespace {

constexpr std::chrono::seconds kDownloadTimeout{600};
constexpr size_t kMaxDownloadRedirects = 4;
constexpr std::chrono::milliseconds kExitDelay{500};

constexpr const char* kDownloadName = "ZerurIVU-update.exe.download";
constexpr const char* kNewName = "ZerurIVU-update.exe";
constexpr const char* kScriptName = "ZerurIVU-updater.sh";
constexpr const char* kLogName = "ZerurIVU-updater.log";

// Reads errno, so callers build the error before any cleanup that could overwrite it.
Error systemError(const char* op, const std::string& path) {
  return Error::New(strf("%s %s: %s", op, path.c_str(), std::strerror(errno)));
}

UpdateApplyResult refused(std::string message) { return UpdateApplyResult{false, std::move(message), "", ""}; }

// The download file: created when the answer turns out to be the release, written chunk by
// chunk, removed again on any failure once it exists.
class DownloadFile {
 public:
  explicit DownloadFile(std::string path) : path_(std::move(path)) {}
  // Only closes the descriptor. Deleting is left to remove(), which the failure branches call
  // themselves, because after a successful rename the file lives on under its new name.
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Created with permission bits 0600 (an older file is truncated; a link there is refused).
  Error create() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return systemError("open", path_);
    // Set before fchmod, so that remove() also deletes a file whose permissions could not be set.
    created_ = true;
    // The mode given to open counts only for a newly created file; an older, truncated one would
    // keep its previous bits without this.
    if (::fchmod(fd_, 0600) != 0) return systemError("chmod", path_);
    return {};
  }
  Error write(std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return systemError("write", path_);
      // write may accept only part of the chunk; the loop goes on with the rest.
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  Error close() {
    // fd_ is cleared before closing, so neither remove() nor the destructor closes the same number
    // again, even when close reports an error. By then the number could belong to another thread's
    // file.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return systemError("close", path_);
    return {};
  }
  void remove() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (created_) ::unlink(path_.c_str());
    created_ = false;
  }
  bool created() const { return created_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
};

void endProcessSoon() {
  try {
    // The wait runs on its own thread so that apply() can return its result before the process
    // ends.
    std::thread([] {
      std::this_thread::sleep_for(kExitDelay);
      // Not exit(): destructors of globals would run under live threads.
      _exit(0);
    }).detach();
  } catch (...) {
    // Without a task the program keeps running; the updater gives up after its wait.
  }
}

}  // namespace

namespace json {
void write(Writer& w, const UpdateApplyResult& r) {
  w.beginObject();
  w.field("ok", r.ok);
  w.field("message", r.message);
  // Both are empty in a refusal, so such an answer holds only ok and message.
  w.field("path", r.path, Emit::OmitEmpty);
  w.field("version", r.version, Emit::OmitEmpty);
  w.endObject();
}
}  // namespace json

SelfUpdate::SelfUpdate(UpdateEnvironment env) : env_(std::move(env)) {}

UpdateApplyResult SelfUpdate::apply() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The mutex guards the flag only and is released before the run, so a second caller is refused
    // at once instead of waiting for the whole download.
    if (busy_) return refused("Обновление уже выполняется.");
    busy_ = true;
  }
  UpdateApplyResult result;
  try {
    result = run();
  } catch (const std::exception& ex) {
    result = refused(std::string("Не удалось обновить приложение: ") + ex.what());
  }
  // busy_ is cleared only after a refusal, which permits another try. After a success it stays
  // set, because the updater is already started and a second run would work on the same files.
  if (!result.ok) {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ = false;
  }
  return result;
}

UpdateApplyResult SelfUpdate::run() {
  // 1-5: the release check and what it announces.
  ReleaseInfo info = checkReleaseVersion();
  if (!info.ok) return refused(info.message);
  if (!info.update_available) return refused("Установлена актуальная версия 5.1.2.");
  const std::string address(utf8::trimSpace(info.download_url));
  if (address.empty()) return refused("Сервер не вернул ссылку на новую сборку.");
  if (utf8::trimSpace(info.sha256).empty())
    return refused("Сервер не вернул SHA-256 новой сборки. Небезопасное обновление отменено.");
  // The announced size is tested before any byte is fetched, and compared with the real file size
  // after the download.
  if (info.size_bytes < kMinReleaseBytes || info.size_bytes > kMaxReleaseBytes)
    return refused("Сервер вернул недопустимый размер новой сборки. Обновление отменено.");
  if (Error e = validateReleaseDownloadURL(address)) return refused("Ссылка обновления не прошла проверку: " + e.text());

  // 7: the running program and its folder.
  std::string program = env_.executablePath.empty() ? platform::executablePath() : env_.executablePath;
  if (program.empty()) return refused("Не удалось определить путь приложения: cannot find the running executable");
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(program, ec);
  if (ec) return refused("Не удалось определить путь приложения: " + ec.message());
  // The normalization is purely textual and follows no links: "/opt/a/../b/app" becomes
  // "/opt/b/app". Download, script, log and backup all go into the resulting folder.
  program = absolute.lexically_normal().string();
  const std::string folder = absolute.lexically_normal().parent_path().string();
  auto inFolder = [&](const char* name) { return (std::filesystem::path(folder) / name).string(); };
  DownloadFile file(inFolder(kDownloadName));
  const std::string newProgram = inFolder(kNewName);

  // 8-11: the download, streamed into its file; every redirect target passes the rule too.
  HTTPClient client = buildServiceServerClient(kDownloadTimeout);
  client.redirectPolicy = [](const HTTPRequest& next, const std::vector<std::string>& via) -> Error {
    if (via.size() > kMaxDownloadRedirects) return Error::New("слишком много перенаправлений");
    return validateReleaseDownloadURL(next.url);
  };
  Error createErr;
  HTTPRequest req;
  req.url = address;
  // One byte above the maximum, so a body of exactly kMaxReleaseBytes passes while a longer one is
  // noticed below.
  req.bodyLimit = kMaxReleaseBytes + 1;
  // Only a 200 answer creates the file, so the body of an error page never reaches the disk. The
  // callback can only say yes or no, so the reason for a failed creation is kept in createErr.
  req.wantBody = [&](const HTTPResponse& resp) {
    if (resp.status != 200) return false;
    createErr = file.create();
    return !createErr;
  };
  req.bodySink = [&](std::string_view chunk) { return file.write(chunk); };
  Result<HTTPResponse> got = client.send(req);
  if (got.err) {
    file.remove();
    return refused("Не удалось скачать обновление: " + got.err.text());
  }
  const HTTPResponse& resp = got.value;
  if (resp.status != 200) {
    file.remove();
    return refused(strf("Сервер обновлений вернул HTTP %lld", static_cast<long long>(resp.status)));
  }
  if (!file.created() && !createErr) createErr = file.create();  // an empty body asks for no file
  if (createErr) {
    file.remove();
    return refused("Не удалось создать файл обновления: " + createErr.text());
  }
  if (resp.bodyErr) {
    file.remove();
    return refused("Не удалось сохранить обновление: " + resp.bodyErr.text());
  }
  if (resp.bodyLimitHit || resp.bodySize > kMaxReleaseBytes) {
    file.remove();
    return refused("Файл обновления превышает допустимый размер. Замена отменена.");
  }
  // Closed before verifying, since close can still report a failed write, and Linux refuses to
  // execute a file that is open for writing.
  if (Error e = file.close()) {
    file.remove();
    return refused("Не удалось закрыть файл обновления: " + e.text());
  }

  // 12: nothing unverified goes further.
  if (Error e = verifyDownloadedUpdate(file.path(), info.sha256, info.size_bytes)) {
    file.remove();
    return refused("Файл обновления не прошёл проверку: " + e.text());
  }

  // 13: the verified file takes the program's permission bits and the new program's name.
  ::unlink(newProgram.c_str());
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) {
    // Built before file.remove(), whose unlink could change errno.
    Error e = systemError("stat", program);
    file.remove();
    return refused("Не удалось подготовить файл обновления: " + e.text());
  }
  // The download was created as 0600 and could not be executed. The mask keeps just the permission
  // bits: 0100755 becomes 0755, without the file type or set-user-ID bits.
  if (::chmod(file.path().c_str(), st.st_mode & 0777) != 0) {
    Error e = systemError("chmod", file.path());
    file.remove();
    return refused("Не удалось подготовить файл обновления: " + e.text());
  }
  // Both names are in one folder, so the rename is a single step and the new name never shows a
  // half-written file. Later failures leave the new program there; the next run that gets this far
  // deletes it first.
  if (::rename(file.path().c_str(), newProgram.c_str()) != 0) {
    Error e = Error::New(strf("rename %s %s: %s", file.path().c_str(), newProgram.c_str(), std::strerror(errno)));
    file.remove();
    return refused("Не удалось подготовить файл обновления: " + e.text());
  }

  // 14-15: the updater, started in the program's folder, not waited for.
  const std::string script = inFolder(kScriptName);
  if (Error e = writeUpdaterScript(script)) return refused("Не удалось создать updater: " + e.text());
  // The updater outlives this process, so it is given full paths and the process id up front.
  std::vector<std::string> command =
      updaterCommand(script, program, newProgram, program + ".bak", inFolder(kLogName), static_cast<long>(::getpid()));
  if (!platform::spawnDetachedIn(command, folder))
    return refused("Не удалось запустить updater: cannot start " + command.front());

  // 16: the answer goes out; the process ends half a second later.
  if (env_.endProcess) env_.endProcess();
  else endProcessSoon();
  return UpdateApplyResult{true, "Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.",
                           newProgram, info.latest_version};
}

namespace {

std::mutex& processUpdateMutex() {
  // Function-local statics are built on first use, so callers do not depend on the initialization
  // order of globals.
  static std::mutex mu;
  return mu;
}

std::shared_ptr<SelfUpdate>& processUpdateSlot() {
  static std::shared_ptr<SelfUpdate> update = std::make_shared<SelfUpdate>();
  return update;
}

}  // namespace

UpdateApplyResult applyAppUpdate() {
  std::shared_ptr<SelfUpdate> update;
  {
    // The lock covers only the copying of the pointer. The copy keeps the object alive through
    // apply(), even if it is replaced meanwhile, and a long download does not block
    // replaceProcessUpdate.
    std::lock_guard<std::mutex> lock(processUpdateMutex());
    update = processUpdateSlot();
  }
  return update->apply();
}

void replaceProcessUpdate(UpdateEnvironment env) {
  std::lock_guard<std::mutex> lock(processUpdateMutex());
  // A run already under way finishes on the old object with its old environment; the new object
  // has a busy flag of its own.
  processUpdateSlot() = std::make_shared<SelfUpdate>(std::move(env));
}

}  // namespace zv
