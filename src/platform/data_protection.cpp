/*
 * Seals and opens byte strings with AES-256-GCM under a key kept in a file in the caller's folder.
 * Both entry points load the key through readKey; sealing alone falls back to createKey, and then
 * just when the file is missing. Both then build the same associated data and go through matching
 * OpenSSL steps in a fixed order. Failures come back as text in ProtectedData. No key is held
 * between calls, so a change to the key file takes effect at the next one.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zv::platform {

namespace {

constexpr std::string_view kVersion = "ZVDP1";
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using Key = std::array<unsigned char, kKeyBytes>;

std::string sysError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

ProtectedData failure(std::string text) { return ProtectedData{false, {}, std::move(text)}; }

std::string keyPath(const std::string& dir) { return dir + "/" + kLocalDataKeyFile; }

// Closes the descriptor on every return path of readKey; -1 marks a failed open and is left alone.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the existing key file; `missing` is set when there is none.
bool readKey(const std::string& dir, Key& key, bool& missing, std::string& error) {
  missing = false;
  const std::string path = keyPath(dir);
  struct stat st;
  // lstat, not stat, so that a link shows up as a link. ENOENT alone sets `missing`, because that
  // flag lets protectLocalData make a new key; a permission error, say, must not lead there.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      missing = true;
      error = "local data key " + path + " does not exist";
    } else {
      error = sysError("stat " + path, errno);
    }
    return false;
  }
  if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
    error = "local data key " + path + " is not a regular file";
    return false;
  }
  // O_NOFOLLOW makes the open fail if the name has turned into a link since the lstat above.
  FdCloser f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) {
    error = sysError("open " + path, errno);
    return false;
  }
  // Judge the file that was opened, not the name.
  if (::fstat(f.fd, &st) != 0) {
    error = sysError("stat " + path, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "local data key " + path + " is not a regular file";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "local data key " + path + " belongs to another user";
    return false;
  }
  if (st.st_size != static_cast<off_t>(kKeyBytes)) {
    error = "local data key " + path + " has the wrong length";
    return false;
  }
  // The mask takes in the setuid, setgid and sticky bits, so every mode other than exactly 0600 is
  // reset, even a tighter 0400.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(f.fd, 0600) != 0) {
    error = sysError("chmod " + path, errno);
    return false;
  }
  size_t got = 0;
  // A read may return less than asked, for example 20 bytes and then 12. A return of 0 means the
  // file became shorter after fstat.
  while (got < kKeyBytes) {
    ssize_t n = ::read(f.fd, key.data() + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? sysError("read " + path, errno) : "local data key " + path + " has the wrong length";
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Makes the key file when there is none yet. Another writer may win the race to the name; its
// key is then read and used.
bool createKey(const std::string& dir, Key& key, std::string& error) {
  Key fresh;
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    error = "no random bytes for the local data key";
    return false;
  }
  // The temporary file sits in the same folder because a hard link cannot cross file systems.
  // mkstemp writes the final name into tmpl, so the copy is taken after the call.
  std::string tmpl = dir + "/.local_data.key-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error = sysError("create key file in " + dir, errno);
    return false;
  }
  const std::string tmp = tmpl;
  // The error number is passed in because close and unlink may overwrite errno before the text is
  // built. Use it only while fd is still open.
  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    error = sysError(what, err);
    return false;
  };
  if (::fchmod(fd, 0600) != 0) return fail("chmod " + tmp, errno);
  size_t put = 0;
  while (put < fresh.size()) {
    ssize_t n = ::write(fd, fresh.data() + put, fresh.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write " + tmp, n < 0 ? errno : EIO);
    put += static_cast<size_t>(n);
  }
  // The bytes are flushed before the real name exists, so that the name does not come to stand for
  // a half-written key.
  if (::fsync(fd) != 0) return fail("sync " + tmp, errno);
  // Not done through fail(): after a failed close the descriptor must not be closed again, as its
  // number may already belong to another thread's file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    error = sysError("close " + tmp, err);
    return false;
  }
  const std::string path = keyPath(dir);
  // link fails with EEXIST when the name is taken, where rename would replace a key that blocks
  // may already be sealed with. errno is saved because unlink may change it; removing the
  // temporary name leaves the linked file in place.
  int linked = ::link(tmp.c_str(), path.c_str());
  int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) {
    key = fresh;
    return true;
  }
  if (linkErr != EEXIST) {
    error = sysError("link " + path, linkErr);
    return false;
  }
  bool missing = false;
  return readKey(dir, key, missing, error);
}

// The associated data: the entropy's length, the entropy and the description.
std::string associatedData(std::string_view entropy, std::string_view description) {
  std::string ad;
  const uint32_t n = static_cast<uint32_t>(entropy.size());
  for (int shift = 24; shift >= 0; shift -= 8) ad.push_back(static_cast<char>((n >> shift) & 0xFF));
  ad.append(entropy);
  ad.append(description);
  return ad;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// An empty view may have a null data(), so the cipher calls get a real address together with
// length 0.
const unsigned char* bytesOf(std::string_view s) {
  static const unsigned char none = 0;
  return s.empty() ? &none : reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

ProtectedData protectLocalData(const std::string& keyDir, std::string_view plain, std::string_view entropy,
                               std::string_view description) {
  Key key;
  std::string error;
  bool missing = false;
  if (!readKey(keyDir, key, missing, error)) {
    if (!missing || !createKey(keyDir, key, error)) return failure(error);
  }
  std::array<unsigned char, kNonceBytes> nonce;
  // Each seal needs a fresh nonce, since GCM loses its protection when a nonce is used twice under
  // one key. Sealing the same bytes again therefore gives a different block.
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return failure("no random bytes for the nonce");
  const std::string ad = associatedData(entropy, description);

  std::string out(kVersion);
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  const size_t cipherAt = out.size();
  // For 10 plain bytes, cipherAt is 5 + 12 = 17 and the block 17 + 10 + 16 = 43 bytes. The full
  // size is set before the pointer is taken, as a later resize could move the buffer.
  out.resize(cipherAt + plain.size() + kTagBytes);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + cipherAt);

  CipherCtx c;
  int len = 0;
  // The nonce length must be set before the nonce is given, and the associated data (null output)
  // must come before the plain bytes. The tag exists only after the final call, which overwrites
  // len; its place is therefore counted from plain.size().
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, bytesOf(ad), static_cast<int>(ad.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, cipher, &len, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), cipher + plain.size()) != 1) {
    return failure("the cipher failed");
  }
  return ProtectedData{true, std::move(out), {}};
}

ProtectedData unprotectLocalData(const std::string& keyDir, std::string_view block, std::string_view entropy,
                                 std::string_view description) {
  // The shortest block is 5 + 12 + 16 = 33 bytes, which holds empty plain text. This check keeps
  // the size subtractions below from wrapping around.
  if (block.size() < kVersion.size() + kNonceBytes + kTagBytes || block.substr(0, kVersion.size()) != kVersion) {
    return failure("the sealed block is truncated or of an unknown version");
  }
  Key key;
  std::string error;
  bool missing = false;
  if (!readKey(keyDir, key, missing, error)) return failure(error);

  const auto* nonce = reinterpret_cast<const unsigned char*>(block.data() + kVersion.size());
  std::string_view cipher = block.substr(kVersion.size() + kNonceBytes);
  // Of a 43-byte block 26 bytes are left here: the last 16 are the tag, the first 10 the
  // ciphertext. The tag is taken before the suffix is cut off.
  std::string_view tag = cipher.substr(cipher.size() - kTagBytes);
  cipher.remove_suffix(kTagBytes);
  const std::string ad = associatedData(entropy, description);

  std::string plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // OpenSSL takes the tag through a non-const pointer, while the block is a read-only view.
  std::array<unsigned char, kTagBytes> tagCopy;
  std::memcpy(tagCopy.data(), tag.data(), kTagBytes);
  CipherCtx c;
  int len = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, bytesOf(ad), static_cast<int>(ad.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &len, bytesOf(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tagCopy.data()) != 1) {
    return failure("the cipher failed");
  }
  // The final call compares the tags, so until it succeeds the bytes in `plain` are unverified and
  // must not be returned. A different entropy or description fails here too.
  if (EVP_DecryptFinal_ex(c.ctx, out + len, &len) != 1) {
    return failure("the sealed block is damaged or was sealed with another key");
  }
  return ProtectedData{true, std::move(plain), {}};
}

}  // namespace zv::platform
