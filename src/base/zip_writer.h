#pragma once
// A small ZIP archive writer that builds the archive in memory, or hands it a megabyte at a time
// to an output (a file) so that a large archive is never held whole. Every entry is compressed
// with raw Deflate as soon as it is added, so a caller can free its text right after; entries
// stay in the order they were added. Each local header carries the entry's CRC-32 and sizes
// (no data descriptors), the modification time and date are zero and no extra fields are
// written. The archive has no Zip64 records: an entry or an archive of 4 GiB or more, or more
// than 65,534 entries, is refused with an error instead of being written wrongly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

// The error behind every refusal for size (wrapped with the entry's name).
extern const Error errZipTooLarge;

// Where a streamed archive goes: bytes appended in order, and a few of the bytes appended already
// written again in place (an entry's header, once its sizes are known).
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual Error append(std::string_view bytes) = 0;
  virtual Error rewrite(uint64_t offset, std::string_view bytes) = 0;
};

class ZipWriter {
 public:
  // Deflate level 1 to 9. The default is the fastest: packages are written while a user waits,
  // and on a 145 MB worksheet level 1 takes about half the time of level 6 for a tenth more bytes.
  static constexpr int kDefaultLevel = 1;

  explicit ZipWriter(int level = kDefaultLevel);
  // The archive handed to out as it grows; the same bytes as the archive built in memory.
  explicit ZipWriter(ZipOutput& out, int level = kDefaultLevel);

  // Adds one complete entry.
  Error add(std::string_view name, std::string_view data);

  // An entry written piece by piece: begin(), any number of write(), end().
  Error begin(std::string_view name);
  Error write(std::string_view data);
  Error end();

  // Writes the central directory and gives the archive's bytes (with an output: hands the rest
  // of them to it and gives none); the writer is empty afterwards. Fails while an entry is still
  // open or when an earlier step failed.
  Result<std::string> finish();

  size_t entryCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };
  Error deflateChunk(std::string_view data, bool last);
  Error fail(Error e);
  // Bytes of the archive so far, those handed to the output included.
  uint64_t archiveSize() const { return handed_ + out_.size(); }
  // Hands the bytes held to the output once they make a piece (all of them when `all`).
  Error handOver(bool all);
  // Writes v at archive offset `at`, in the bytes held or through the output.
  Error set32At(uint64_t at, uint32_t v);

  int level_;
  ZipOutput* output_ = nullptr;
  uint64_t handed_ = 0;  // bytes handed to the output
  std::string out_;
  std::vector<Entry> entries_;
  bool open_ = false;
  void* stream_ = nullptr;  // the zlib stream of the open entry
  Error err_;

 public:
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();
};

}  // namespace zv
