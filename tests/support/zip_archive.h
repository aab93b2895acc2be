#pragma once
// Reading a ZIP package in tests: the entries in archive order with their local-header fields,
// checked against an independent reader (libzip) for the contents.

#include <cstdint>
#include <string>
#include <vector>

namespace zv::testing_support {

struct ZipEntryInfo {
  std::string name;
  std::string data;       // inflated by libzip
  uint16_t method = 0;    // from the local header
  uint16_t flags = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint16_t extraLength = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
};

struct ZipArchiveInfo {
  std::vector<ZipEntryInfo> entries;  // in the order of the local headers
  std::string error;                  // empty when the archive read cleanly
  const ZipEntryInfo* find(const std::string& name) const;
};

// Walks the local headers of the archive's bytes and opens it with libzip for the contents.
ZipArchiveInfo readZipArchive(const std::string& bytes);

}  // namespace zv::testing_support
