#pragma once
// A large file read once from start to end without a copy of it in memory: the file is mapped
// read-only, and the pages the reading has passed are given back as it goes, so that reading a
// file of gigabytes holds only the part being read. Only for files that are never rewritten in
// place while read (a history snapshot is renamed into place whole and never changed).

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& o) noexcept { swap(o); }
  MappedFile& operator=(MappedFile&& o) noexcept {
    MappedFile(std::move(o)).swap(*this);
    return *this;
  }
  ~MappedFile();

  std::string_view text() const { return {static_cast<const char*>(base_), size_}; }
  // Gives back the whole pages before offset; touched again, they are read again from the file.
  void releaseBefore(size_t offset);
  // The same for the whole pages inside [offset, offset + size), which may be given back in any
  // order and from any thread.
  void releaseRange(size_t offset, size_t size) const;
  void swap(MappedFile& o) noexcept {
    std::swap(base_, o.base_);
    std::swap(size_, o.size_);
    std::swap(released_, o.released_);
  }

 private:
  friend Result<MappedFile> mapWholeFile(const std::string& path);
  void* base_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;  // bytes from the start already given back
};

// The whole file mapped for reading from start to end; opened as readWholeFile opens it, with
// its errors.
Result<MappedFile> mapWholeFile(const std::string& path);

}  // namespace zv
