// The rules a release download must pass: where it may come from and what the file must be.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/digest.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "state/service_bases.h"
#include "update/update.h"

namespace zv {

namespace {

constexpr size_t kHeaderBytes = 20;  // ELF identification and the machine field
constexpr size_t kHashBlock = 1 << 20;

Error parseError(const std::string& text) { return Error::New(strf("parse %s: invalid URL", quote(text).c_str())); }

// Reads errno, so it must be called before anything else that could change it.
Error systemError(const char* op, const std::string& path) {
  return Error::New(strf("%s %s: %s", op, path.c_str(), std::strerror(errno)));
}

// Accepts exactly 64 digits in lower case; the caller folds the case first. Two characters make a
// byte, high half first: "a5" becomes 10 << 4 | 5 = 165. On failure out may be partly filled.
bool hexDigest(std::string_view text, std::array<uint8_t, 32>& out) {
  if (text.size() != 64) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Reads exactly n bytes from the start of a file.
Error readHeader(int fd, const std::string& path, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // pread takes an explicit offset, so a short read resumes at got and the descriptor's own
    // position never moves. An interrupted read is simply repeated.
    ssize_t r = pread(fd, buf + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return systemError("read", path);
    if (r == 0) return Error::New(strf("read %s: unexpected end of file", path.c_str()));
    got += static_cast<size_t>(r);
  }
  return {};
}

// The class, data encoding and machine of the running program's own ELF header.
struct ELFIdentity {
  Error err;
  // Kept as raw bytes: both headers are compared byte for byte, so the byte order of the machine
  // field need not be known.
  unsigned char klass = 0, data = 0, machine[2] = {0, 0};
};

const ELFIdentity& runningIdentity() {
  // Filled once, on the first call, and the initialization is thread-safe. An error is kept too,
  // so later calls return the same one.
  static const ELFIdentity id = [] {
    ELFIdentity out;
    const std::string self = "/proc/self/exe";
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      out.err = systemError("open", self);
      return out;
    }
    unsigned char h[kHeaderBytes];
    out.err = readHeader(fd, self, h, sizeof h);
    ::close(fd);
    // In an ELF header byte 4 is the class, byte 5 the data encoding and bytes 18 and 19 the
    // machine, which is why 20 bytes are enough.
    out.klass = h[4];
    out.data = h[5];
    out.machine[0] = h[18];
    out.machine[1] = h[19];
    return out;
  }();
  return id;
}

}  // namespace

Error validateReleaseDownloadURL(const std::string& address) {
  std::string text(utf8::trimSpace(address));
  auto u = url::parse(text);
  if (!u) return parseError(text);
  const std::string baseText = serviceBaseURL();
  auto base = url::parse(baseText);
  if (!base) return parseError(baseText);
  // The scheme is fixed, while host and port must match the service base, so changing the base
  // also moves the place downloads may come from.
  if (u->Scheme != "https") return Error::New("разрешён только HTTPS");
  if (u->User) return Error::New("данные пользователя в ссылке запрещены");
  if (!utf8::equalFold(u->hostname(), base->hostname()))
    return Error::New(strf("неожиданный домен %s", quote(u->hostname()).c_str()));
  if (u->port() != base->port()) return Error::New("неожиданный порт");
  if (u->Path.empty() || u->Path == "/") return Error::New("путь к файлу не задан");
  return {};
}

Error verifyDownloadedUpdate(const std::string& path, const std::string& expectedSHA256, int64_t expectedSize) {
  std::array<uint8_t, 32> want{};
  // The digest is parsed before the file is opened, so a malformed one is reported as the server's
  // error whatever the file holds.
  if (!hexDigest(utf8::asciiLower(utf8::trimSpace(expectedSHA256)), want))
    return Error::New("сервер вернул некорректный SHA-256");

  // A symbolic link as the last path component is refused. Size, header and hash are all read
  // through this one descriptor, so they describe the same file even if the path is changed
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return systemError("open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (fstat(fd, &st) != 0) return systemError("stat", path);
  const int64_t size = static_cast<int64_t>(st.st_size);
  if (size < kMinReleaseBytes) return Error::New("файл слишком маленький");
  // An expected size of 0 or less means none was given, and the comparison is skipped.
  if (expectedSize > 0 && expectedSize != size)
    return Error::New(strf("размер не совпал: получено %lld, ожидалось %lld", static_cast<long long>(size),
                           static_cast<long long>(expectedSize)));

  unsigned char h[kHeaderBytes];
  if (Error e = readHeader(fd, path, h, sizeof h)) return e;
  const ELFIdentity& self = runningIdentity();
  if (self.err) return self.err;
  // The literal is split because "\x7fE" would be read as one longer hex escape, E being a hex
  // digit.
  if (std::memcmp(h, "\x7f" "ELF", 4) != 0 || h[4] != self.klass || h[5] != self.data || h[18] != self.machine[0] ||
      h[19] != self.machine[1])
    return Error::New("файл не является Linux-приложением");

  SHA256Stream hash;
  std::string block(kHashBlock, '\0');
  off_t at = 0;
  for (;;) {
    // Hashes from offset 0 up to the real end of file, not up to the size measured above, with one
    // block in memory however large the file is.
    ssize_t r = pread(fd, block.data(), block.size(), at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return systemError("read", path);
    if (r == 0) break;
    hash.update(std::string_view(block.data(), static_cast<size_t>(r)));
    at += r;
  }
  std::array<uint8_t, 32> got = hash.finish();
  if (got != want) return Error::New("SHA-256 не совпал: получено " + digestHex(got));
  return {};
}

}  // namespace zv
