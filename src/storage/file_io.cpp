#include "storage/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "base/huge_pages.h"

namespace zv {

namespace {
// How much written text is handed to the device at a time by a write-behind sink.
constexpr uint64_t kWriteBehindBytes = 8u << 20;
// What a sink writing direct gathers before it writes, and the alignment of its buffer (a
// multiple of any device's block size and of the memory page).
constexpr size_t kDirectBytes = 1u << 20;
constexpr size_t kDirectAlignment = 4096;
// How much written text a sink that flushes along writes between two flushes.
constexpr uint64_t kFlushStepBytes = 16u << 20;
}  // namespace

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
  writeOut();
  stopFlusher();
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

// The device writes of a sink writing direct: one buffer is gathered on the sink's thread while
// the other is written on a thread of its own.
class FileSink::DirectWriter {
 public:
  // Throws when no buffer or thread can be had.
  explicit DirectWriter(int fd) : fd_(fd), gathering_(alignedBuffer()), writing_(alignedBuffer()) {
    thread_ = std::thread([this] { run(); });
  }
  ~DirectWriter() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  char* gathering() { return gathering_.get(); }
  size_t gathered = 0;

  // The outcome of a write handed over: the bytes written, and the errno value of a failure
  // (EINVAL: the file system refused the writing after all, or left it off the blocks).
  struct Outcome {
    const char* bytes = nullptr;  // the buffer written
    size_t size = 0;
    size_t done = 0;
    int err = 0;
  };
  // Waits for the write handed over last, if any, and gives its outcome.
  Outcome wait() {
    std::unique_lock<std::mutex> lk(mu_);
    changed_.wait(lk, [&] { return !busy_; });
    return std::exchange(outcome_, Outcome{});
  }
  // Hands the gathered bytes over to be written (after wait()), and gathers into the other buffer.
  void handOver() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      std::swap(gathering_, writing_);
      outcome_ = Outcome{writing_.get(), gathered, 0, 0};
      busy_ = true;
    }
    gathered = 0;
    changed_.notify_all();
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  static std::unique_ptr<char, Free> alignedBuffer() {
    std::unique_ptr<char, Free> p(static_cast<char*>(std::aligned_alloc(kDirectAlignment, kDirectBytes)));
    if (!p) throw std::bad_alloc();
    return p;
  }
  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      changed_.wait(lk, [&] { return quit_ || busy_; });
      if (!busy_) return;
      Outcome job = outcome_;
      lk.unlock();
      // The buffer's size and place in the file are multiples of any device's block.
      while (job.done < job.size) {
        ssize_t n = ::write(fd_, job.bytes + job.done, job.size - job.done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          job.err = n < 0 ? errno : EIO;
          break;
        }
        job.done += static_cast<size_t>(n);
        if (job.done < job.size && job.done % kDirectAlignment != 0) {
          job.err = EINVAL;  // a short write off the blocks: the rest goes through the cache
          break;
        }
      }
      lk.lock();
      outcome_ = job;
      busy_ = false;
      changed_.notify_all();
    }
  }

  const int fd_;
  std::unique_ptr<char, Free> gathering_, writing_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool busy_ = false;
  bool quit_ = false;
  Outcome outcome_;
  std::thread thread_;
};

void FileSink::DirectWriterDelete::operator()(DirectWriter* d) const { delete d; }

// The flushes of a sink that flushes along: each request flushes the file once more, on a
// thread of its own; requests made while a flush runs are served by one more flush after it.
class FileSink::Flusher {
 public:
  // Throws when no thread can be had.
  explicit Flusher(int fd) : fd_(fd) {
    thread_ = std::thread([this] { run(); });
  }
  ~Flusher() { (void)finish(); }
  // Ends the thread (a flush under way is waited for, one only asked for is left to the caller)
  // and gives the errno value of the first flush that failed, else 0: the system reports a
  // failed device write to one flush only.
  int finish() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return err_;
  }
  void request() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      asked_ = true;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      changed_.wait(lk, [&] { return quit_ || asked_; });
      if (quit_) return;
      asked_ = false;
      lk.unlock();
      if (::fdatasync(fd_) != 0 && err_ == 0) err_ = errno;
      lk.lock();
    }
  }

  const int fd_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool quit_ = false;
  int err_ = 0;
  std::thread thread_;
};

void FileSink::FlusherDelete::operator()(Flusher* f) const { delete f; }

void FileSink::writeFlushingThenDirect(uint64_t cachedBytes) {
  if (fd_ < 0 || written_ != 0 || flusher_ || direct_) return;
  try {
    flusher_.reset(new Flusher(fd_));
  } catch (const std::exception&) {  // no thread: flushed at the end only
  }
  flushAskedAt_ = 0;
  // Direct writes start at a megabyte's edge, where the file's place suits any device.
  directFrom_ = std::max<uint64_t>((cachedBytes + kDirectBytes - 1) / kDirectBytes * kDirectBytes, kDirectBytes);
}

void FileSink::stopFlusher() {
  if (!flusher_) return;
  const int err = flusher_->finish();
  if (err != 0 && flushErr_ == 0) flushErr_ = err;
  flusher_.reset();
}

std::string_view FileSink::writeUpToDirect(std::string_view bytes) {
  const size_t head = static_cast<size_t>(std::min<uint64_t>(bytes.size(), directFrom_ - written_));
  writeThrough(bytes.substr(0, head));
  bytes.remove_prefix(head);
  if (err_ || written_ < directFrom_) return bytes;
  directFrom_ = 0;
  // The flushes along are over: beside direct writes they would only hold them up.
  stopFlusher();
  writeDirect();
  return bytes;
}

void FileSink::write(std::string_view bytes) {
  if (err_ || fd_ < 0) return;
  if (directFrom_ != 0) {
    bytes = writeUpToDirect(bytes);
    if (err_) return;
  }
  while (direct_ && !bytes.empty()) {
    const size_t n = std::min(bytes.size(), kDirectBytes - direct_->gathered);
    std::memcpy(direct_->gathering() + direct_->gathered, bytes.data(), n);
    direct_->gathered += n;
    bytes.remove_prefix(n);
    if (direct_->gathered == kDirectBytes) handOverGathered();
    if (err_) return;
  }
  if (!bytes.empty()) writeThrough(bytes);
}

void FileSink::writeThrough(std::string_view bytes) {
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
  written_ += bytes.size();
  if (writeBehind_ && written_ - handedOver_ >= kWriteBehindBytes) startWriteBack();
  if (flusher_ && written_ - flushAskedAt_ >= kFlushStepBytes) {
    flusher_->request();
    flushAskedAt_ = written_;
  }
}

void FileSink::writeDirect() {
#ifdef O_DIRECT
  struct stat st{};
  // Only a regular file: a pipe, for one, would take the flag and cut what it carries into packets.
  if (fd_ >= 0 && written_ % kDirectBytes == 0 && !direct_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    std::unique_ptr<DirectWriter, DirectWriterDelete> writer;
    try {
      writer.reset(new DirectWriter(fd_));
    } catch (const std::exception&) {  // no room or no thread: written through the cache
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (writer && flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0) {
      direct_ = std::move(writer);
      return;
    }
  }
#endif
  writeBehind();
}

void FileSink::handOverGathered() {
  settleDirectWrite();
  if (err_ || !direct_) return;
  direct_->handOver();
}

void FileSink::settleDirectWrite() {
  const DirectWriter::Outcome done = direct_->wait();
  written_ += done.done;
  if (done.err == 0) return;
  if (done.err != EINVAL) {
    err_ = osError("write", path_, done.err);
    return;
  }
  // Refused after all: what is left of that buffer and the bytes gathered since go through the
  // cache, written behind.
  writeBehind_ = true;
  const std::string_view rest(done.bytes + done.done, done.size - done.done);
  std::unique_ptr<DirectWriter, DirectWriterDelete> writer = leaveDirect();
  writeThrough(rest);
  if (!err_) writeThrough(std::string_view(writer->gathering(), writer->gathered));
}

std::unique_ptr<FileSink::DirectWriter, FileSink::DirectWriterDelete> FileSink::leaveDirect() {
#ifdef O_DIRECT
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
#endif
  return std::move(direct_);
}

void FileSink::stopWritingDirect() {
  settleDirectWrite();
  if (!direct_) return;
  std::unique_ptr<DirectWriter, DirectWriterDelete> writer = leaveDirect();
  // The last part, under a megabyte, through the cache.
  if (!err_) writeThrough(std::string_view(writer->gathering(), writer->gathered));
}

void FileSink::writeOut() {
  if (direct_ && fd_ >= 0) stopWritingDirect();
}

void FileSink::startWriteBack() {
#ifdef __linux__
  // Starts the device writes of the range and returns; a failure here is only a lost head
  // start: sync() reports what matters.
  (void)::sync_file_range(fd_, static_cast<off64_t>(handedOver_), static_cast<off64_t>(written_ - handedOver_),
                          SYNC_FILE_RANGE_WRITE);
#endif
  handedOver_ = written_;
}

Error FileSink::sync() {
  writeOut();
  stopFlusher();
  // A device write that failed was reported to the flush along that met it, and to no later one.
  if (flushErr_ != 0) return osError("sync", path_, flushErr_);
  if (fd_ >= 0 && ::fsync(fd_) != 0) return osError("sync", path_, errno);
  return {};
}

Error FileSink::close() {
  if (fd_ < 0) return err_;
  writeOut();
  stopFlusher();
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

namespace {

// Reads the rest of an open file and closes it.
Result<std::string> readOpenFile(int fd, const std::string& path) {
  std::string out;
  struct stat st{};
  size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // The file's size as it stands is read straight into the text, then whatever it has grown by.
  reserveBytes(out, expected + 1);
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

}  // namespace

namespace {

// Reads path whole when it is a regular file.
Result<std::string> readWhenRegular(const std::string& path, int extraFlags) {
  Result<int> fd = openRegularFile(path, extraFlags);
  if (fd.err) return fd.err;
  return readOpenFile(fd.value, path);
}

}  // namespace

Result<int> openRegularFile(const std::string& path, int extraFlags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    int e = errno;
    if (e == ELOOP && (extraFlags & O_NOFOLLOW)) return Error::New("open " + path + ": not a regular file");
    return osError("open", path, e);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::New("open " + path + ": not a regular file");
  }
  return fd;
}

Result<std::string> readWholeFile(const std::string& path) { return readWhenRegular(path, 0); }

Result<std::string> readRegularFile(const std::string& path) { return readWhenRegular(path, O_NOFOLLOW); }

FileIdentity FileIdentity::of(const struct stat& st) {
  FileIdentity out;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  out.ctime = st.st_ctim;
  return out;
}

bool FileIdentity::operator==(const FileIdentity& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

bool regularFileIdentity(const std::string& path, FileIdentity& out) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = FileIdentity::of(st);
  return true;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

const Error errFileExists = Error::New("file exists");

void markTempFileInUse(int fd) { (void)::flock(fd, LOCK_EX); }

Error writeFileAtomicallyWith(const std::string& path, const std::function<void(FileSink&)>& writeBody, unsigned mode,
                              bool replace) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "/." + name + ".XXXXXX" + kTempFileSuffix;
  int fd = ::mkostemps(tmp.data(), static_cast<int>(std::strlen(kTempFileSuffix)), O_CLOEXEC);
  if (fd < 0) return osError("create temporary file", dir, errno);
  markTempFileInUse(fd);
  FileSink file;
  file.adopt(fd, tmp);
  file.writeBehind();
  Error err;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = osError("chmod", tmp, errno);
  if (!err) {
    try {
      writeBody(file);
    } catch (...) {
      (void)file.close();
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (!err) err = file.error();
  if (!err) err = file.sync();
  Error closed = file.close();
  if (!err) err = closed;
  if (!err) {
    if (replace) {
      if (::rename(tmp.c_str(), path.c_str()) != 0) err = osError("rename", tmp, errno);
    } else if (int rc = renameNoReplace(tmp, path)) {
      err = rc == EEXIST ? Error::Wrap(errFileExists.text() + ": " + path, errFileExists) : osError("rename", tmp, rc);
    }
  }
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  syncDirectory(dir);
  return err;
}

Error writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, bool replace) {
  return writeFileAtomicallyWith(path, [&](FileSink& file) { file.write(bytes); }, mode, replace);
}

void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

int removeAbandonedTempFiles(const std::string& dir) {
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  if (names.err) return 0;
  int removed = 0;
  for (const std::string& name : names.value) {
    const size_t suffix = std::strlen(kTempFileSuffix);
    if (name.size() <= suffix + 2 || name[0] != '.' || name.compare(name.size() - suffix, suffix, kTempFileSuffix) != 0) {
      continue;
    }
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st{};
    // A writer holds its temporary file locked until it has renamed it; a free lock means the
    // writer is gone (the lock ends with its process).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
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
