#include "storage/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/huge_pages.h"

namespace zv {

Error osError(std::string_view op, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string text(op);
  text += " ";
  text += path;
  text += ": ";
  text += reason;
  return Error::New(std::move(text));
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Error FileSink::open(const std::string& path, int flags, unsigned mode) {
  path_ = path;
  fd_ = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ < 0) return osError("open", path, errno);
  return {};
}

void FileSink::adopt(int fd, const std::string& path) {
  fd_ = fd;
  path_ = path;
}

void FileSink::write(std::string_view bytes) {
  if (err_ || fd_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err_ = osError("write", path_, errno);
      return;
    }
    if (n == 0) {
      err_ = Error::New("short write");
      return;
    }
    done += static_cast<size_t>(n);
  }
}

Error FileSink::sync() {
  if (fd_ >= 0 && ::fsync(fd_) != 0) return osError("sync", path_, errno);
  return {};
}

Error FileSink::close() {
  if (fd_ < 0) return err_;
  int rc = ::close(fd_);
  int e = errno;
  fd_ = -1;
  if (err_) return err_;
  if (rc != 0) return osError("close", path_, e);
  return {};
}

Error writeWholeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  FileSink file;
  if (Error e = file.open(path, O_CREAT | O_TRUNC, mode)) return e;
  file.write(bytes);
  return file.close();
}

Result<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  std::string out;
  struct stat st{};
  size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // The file's size as it stands is read straight into the text, then whatever it has grown by.
  out.reserve(expected + 1);
  if (expected >= kHugePageWorthyBytes) adviseHugePages(out.data(), expected);
  out.resize(expected);
  size_t done = 0;
  char buf[1 << 16];
  for (;;) {
    char* into = done < expected ? out.data() + done : buf;
    size_t room = done < expected ? expected - done : sizeof buf;
    ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return osError("read", path, e);
    }
    if (n == 0) break;
    if (into == buf) out.append(buf, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

const Error errDirectoryMissing = Error::New("directory does not exist");

Error makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return osError("mkdir", path, ENOENT);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return osError("mkdir", path, ENOTDIR);
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    if (!parent.empty()) {
      if (Error e = makeDirectories(parent, mode)) return e;
    }
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return osError("mkdir", path, e);
  }
  return {};
}

Result<std::vector<std::string>> listDirectoryNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    int e = errno;
    Error err = osError("open", dir, e);
    if (e == ENOENT) return Error::Wrap(err.text(), errDirectoryMissing);
    return err;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int e = errno;
  ::closedir(d);
  if (e != 0) return osError("readdirent", dir, e);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zv
