/*
 * Seals text into a tagged base64 form, opens it again, and replaces private files in one step.
 * The platform calls do the protection itself; the code here adds the tag, the encoding and the
 * error context. Sealing and opening work in memory, so the caller passes sealed bytes to the
 * writer and stored bytes to the opener.
 */
#include "assistant/secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/base64.h"
#include "base/utf8.h"
#include "storage/file_io.h"

namespace zv {

namespace {

Error sysError(const char* op, const std::string& path, int err) { return osError(op, path, err); }

// mkdir -p with 0700 for every folder it creates.
Error makePrivateDirs(const std::string& dir) {
  // An empty name comes from a target without a folder part and needs no work. Folders that
  // already exist keep their mode.
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, ENOTDIR);
  }
  std::filesystem::path p(dir);
  // The parent of "/" is "/" itself, so the comparison ends the recursion there.
  if (p.has_parent_path() && p.parent_path() != p) {
    if (Error err = makePrivateDirs(p.parent_path().string())) return err;
  }
  // EEXIST is accepted because another thread or process may create the folder after the stat
  // above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sysError("mkdir", dir, errno);
  return {};
}

}  // namespace

Result<std::string> sealLocalPayload(std::string_view plain) {
  if (utf8::isBlank(plain)) return std::string();
  Result<std::string> block = platformProtectLocalPayload(plain);
  if (!block.ok()) return Error::Wrapf("protect local data", block.err);
  std::string out(kSealedLocalTag);
  out += base64Encode(block.value);
  return out;
}

Result<OpenedPayload> openLocalPayload(std::string_view stored) {
  std::string_view text = utf8::trimSpace(stored);
  if (text.empty()) return OpenedPayload{};
  // Once the tag is found, a failure to decode or unprotect is an error and never falls back to
  // legacy text.
  if (text.size() >= kSealedLocalTag.size() && text.substr(0, kSealedLocalTag.size()) == kSealedLocalTag) {
    Result<std::string> block = base64Decode(text.substr(kSealedLocalTag.size()));
    if (!block.ok()) return Error::Wrapf("decode local data", block.err);
    Result<std::string> plain = platformUnprotectLocalPayload(block.value);
    if (!plain.ok()) return Error::Wrapf("unprotect local data", plain.err);
    return OpenedPayload{std::move(plain.value), false};
  }
  return OpenedPayload{std::string(text), true};
}

Error writeLocalPrivateFile(const std::string& target, std::string_view bytes) {
  const std::filesystem::path targetPath(target);
  std::string dir = targetPath.parent_path().string();
  if (Error err = makePrivateDirs(dir)) return err;

  // mkstemps creates the file exclusively (O_EXCL, so never through a link), 0600.
  std::string tmp = (dir.empty() ? std::string() : dir + "/") + ".zerurivu-local-XXXXXX.tmp";
  // The 4 is the length of ".tmp". The call writes the real name into tmp, which the cleanup and
  // the rename then use.
  int fd = ::mkstemps(tmp.data(), 4);
  if (fd < 0) return sysError("open", tmp, errno);
  bool open = true;
  // The error number is passed in as a value, because close and unlink may overwrite errno.
  auto fail = [&](const char* op, int err) {
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    return sysError(op, tmp, err);
  };
  if (::fchmod(fd, 0600) != 0) return fail("chmod", errno);
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes becomes EIO, so the loop cannot spin without progress.
    if (n <= 0) return fail("write", n < 0 ? errno : EIO);
    put += static_cast<size_t>(n);
  }
  // Data is flushed before the rename, so the target name is not given to content that is still
  // unwritten.
  if (::fsync(fd) != 0) return fail("sync", errno);
  // Cleared before the close, so that fail does not close the descriptor a second time.
  open = false;
  if (::close(fd) != 0) return fail("close", errno);
  // The temporary file lies in the target's folder because rename does not work across file
  // systems.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return osError("rename", tmp + " " + target, err);
  }
  return {};
}

}  // namespace zv
