/*
 * Maps a whole regular file read-only, so that its text can be viewed without copying, and drops
 * pages again as reading moves on. The descriptor is closed once the mapping exists, since a
 * mapping outlives it. An empty file gives an object with no mapping, on which the release calls
 * and the destructor do nothing.
 */
#include "storage/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "storage/file_io.h"

namespace zv {

MappedFile::~MappedFile() {
  if (base_) ::munmap(base_, size_);
}

void MappedFile::releaseBefore(size_t offset) {
  if (!base_) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded down so the page holding offset stays: with 4096-byte pages, offset 10000 releases up
  // to 8192.
  const size_t upTo = std::min(offset, size_) / page * page;
  if (upTo <= released_) return;
  ::madvise(static_cast<char*>(base_) + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

void MappedFile::releaseRange(size_t offset, size_t size) const {
  if (!base_ || offset >= size_) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // The start rounds up and the end down: with 4096-byte pages, 5000 to 13000 releases 8192 to
  // 12288.
  const size_t from = (offset + page - 1) / page * page;
  const size_t to = std::min(offset + size, size_) / page * page;
  if (from < to) ::madvise(static_cast<char*>(base_) + from, to - from, MADV_DONTNEED);
}

Result<MappedFile> mapWholeFile(const std::string& path) {
  Result<int> fd = openRegularFile(path, 0);
  if (fd.err) return fd.err;
  struct stat st{};
  if (::fstat(fd.value, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd.value);
    return osError("read", path, e);
  }
  MappedFile out;
  if (st.st_size > 0) {
    const size_t size = static_cast<size_t>(st.st_size);
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.value, 0);
    if (base == MAP_FAILED) {
      const int e = errno;
      ::close(fd.value);
      return osError("read", path, e);
    }
    ::madvise(base, size, MADV_SEQUENTIAL);
    out.base_ = base;
    out.size_ = size;
  }
  ::close(fd.value);
  return out;
}

}  // namespace zv
