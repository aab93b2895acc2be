#pragma once
// Whole-file reads and writes of the audits folder, with system errors in the form
// "<operation> <path>: <reason>".

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

// "<op> <path>: <reason>" for errno value errnum (reason lower-case, as the system words it).
Error osError(std::string_view op, const std::string& path, int errnum);

// Writes bytes to path in one go, creating the file with the given permission bits or
// truncating an existing one.
Error writeWholeFile(const std::string& path, std::string_view bytes, unsigned mode);

// A file written piece by piece, such as a large document streamed from the JSON writer. The
// first failure is kept and every later piece is dropped; close() reports it.
class FileSink {
 public:
  FileSink() = default;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink();

  // Opens path with the given open(2) flags (O_WRONLY and O_CLOEXEC are added) and permission bits.
  Error open(const std::string& path, int flags, unsigned mode);
  // Writes descriptor fd, named path in errors; the sink closes it.
  void adopt(int fd, const std::string& path);

  void write(std::string_view bytes);
  // From now on the written bytes are handed to the device every few megabytes while writing
  // goes on, so that sync() at the end waits only for the last of them (a file of hundreds of
  // megabytes is then flushed at the speed of the disk, alongside the writing). For a file that
  // this sink writes from its start, as the byte ranges handed over count from there.
  void writeBehind() { writeBehind_ = true; }
  // For a large regular file that this sink writes from its start and that is not read back
  // soon: the bytes are gathered a megabyte at a time and go from there straight to the device,
  // past the system's file cache (no copy into the cache, no cache pages to find and flush,
  // other files' cached pages left alone), on a thread of the sink's own while the next
  // megabyte is gathered. The last part under a megabyte goes through the cache. Where the file
  // system does not take such writes the sink writes behind (above) instead.
  void writeDirect();
  // For a large regular file that this sink writes from its start and flushes before it is
  // used: the first `cachedBytes` (and the rest of the megabyte they end in) go through the
  // system's file cache and are flushed to the device every few megabytes on a thread of the
  // sink's own while writing goes on, so that a device which stores what it has taken in only
  // when told to flush does so alongside the writing and sync() waits for the last few
  // megabytes only; from there on the sink writes direct (writeDirect), so that a file of
  // gigabytes neither fills the cache nor waits for room in it.
  void writeFlushingThenDirect(uint64_t cachedBytes);
  // Writes out what the sink still gathers (see writeDirect); error() then tells about every
  // byte given to write(). sync() and close() do it too.
  void writeOut();
  // The first write failure, if any.
  const Error& error() const { return err_; }
  int fd() const { return fd_; }
  // Flushes the file to the device.
  Error sync();
  // Closes the file; returns the first write failure, else the close's.
  Error close();

 private:
  class DirectWriter;
  class Flusher;
  struct FlusherDelete {
    void operator()(Flusher* f) const;
  };
  // Ends the flushing thread, keeping the errno value of its first failed flush.
  void stopFlusher();
  // Writes the bytes that go through the cache before the sink turns to writing direct, then
  // turns; what is left of bytes is returned.
  std::string_view writeUpToDirect(std::string_view bytes);
  struct DirectWriterDelete {
    void operator()(DirectWriter* d) const;
  };
  void writeThrough(std::string_view bytes);
  void handOverGathered();
  // Waits for the device write under way and takes in its outcome.
  void settleDirectWrite();
  // Takes the flag off the file and gives the (idle) writer with what it still gathers.
  std::unique_ptr<DirectWriter, DirectWriterDelete> leaveDirect();
  void stopWritingDirect();
  void startWriteBack();

  int fd_ = -1;
  std::string path_;
  Error err_;
  bool writeBehind_ = false;
  uint64_t written_ = 0;      // bytes written so far
  uint64_t handedOver_ = 0;   // bytes whose writing to the device has been started
  std::unique_ptr<DirectWriter, DirectWriterDelete> direct_;  // while writing direct
  std::unique_ptr<Flusher, FlusherDelete> flusher_;          // while flushing along
  uint64_t flushAskedAt_ = 0;                                 // bytes written at the last request
  int flushErr_ = 0;                                          // errno of a failed flush along
  uint64_t directFrom_ = 0;                                   // where writing direct begins (0: no turn)
};

// Moves from to to only when to does not exist yet; 0 or the errno value (EEXIST when it does).
// Falls back to a hard link where the file system lacks the no-replace rename.
int renameNoReplace(const std::string& from, const std::string& to);

// The longest file name the file system takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// What the hidden temporary name of an atomic write adds to the final name at most: a leading
// ".", then "." with a random part of up to ten characters and ".tmp".
inline constexpr size_t kTempNameExtraBytes = 16;

// The target of writeFileAtomically without replace exists already (wrapped).
extern const Error errFileExists;

// Ends the name of every hidden temporary file an atomic write leaves beside its target while
// it runs.
inline constexpr const char* kTempFileSuffix = ".tmp";

// Writes bytes to a hidden temporary file beside path (".<name>.<random>.tmp") with exactly the
// permission bits mode, flushes it and moves it to path in one rename, so that a reader finds
// the old file or the new one and never a mix of two writes, nor a part of one after a stop.
// With replace false an existing path is kept and the error wraps errFileExists. The temporary
// file is removed on any failure.
Error writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, bool replace = true);
// The same with the content written piece by piece into the sink.
Error writeFileAtomicallyWith(const std::string& path, const std::function<void(FileSink&)>& writeBody, unsigned mode,
                              bool replace = true);

// Marks an open temporary file as being written by this process until it is closed (a lock that
// ends with the process), so that removeAbandonedTempFiles leaves it alone.
void markTempFileInUse(int fd);
// Removes the hidden temporary files ("." at the start, ".tmp" at the end) of the folder that
// no running writer holds: what a write stopped by a kill or a power cut left behind. The
// number removed.
int removeAbandonedTempFiles(const std::string& dir);

// Flushes the folder's entries to the device; failures are ignored.
void syncDirectory(const std::string& dir);

// Reads the whole file (symbolic links followed). Anything but a regular file, such as a FIFO
// or a device, is refused at once with "open <path>: not a regular file", never waited on.
Result<std::string> readWholeFile(const std::string& path);
// Reads the whole file when path names a regular file; a symbolic link is never followed and,
// like a folder or a device, fails with "open <path>: not a regular file".
Result<std::string> readRegularFile(const std::string& path);
// The descriptor, open for reading, of the regular file at path, opened as readWholeFile
// (extraFlags 0) and readRegularFile (O_NOFOLLOW) open it, with their errors.
Result<int> openRegularFile(const std::string& path, int extraFlags);

// What tells one version of a file from another without reading it: its device, inode, size and
// change times. A file that is replaced, rewritten, truncated or touched has another identity.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileIdentity of(const struct stat& st);
  bool operator==(const FileIdentity& o) const;
};
// The identity of the regular file at path, not following a symbolic link; false when there is
// none.
bool regularFileIdentity(const std::string& path, FileIdentity& out);

// Creates the folder and its missing parents with the given permission bits.
Error makeDirectories(const std::string& path, unsigned mode);

// The folder does not exist (wrapped by listDirectoryNames).
extern const Error errDirectoryMissing;

// Names of the folder's entries (without "." and ".."), in ascending byte order.
Result<std::vector<std::string>> listDirectoryNames(const std::string& dir);

}  // namespace zv
