/*
 * Lists a ZIP's entries by walking the local headers, then opens the same bytes with libzip to
 * fill in the contents and compare count, order and names. Problems go into info.error, where a
 * later one replaces an earlier one, and the entries walked so far are returned even then.
 */
#include "support/zip_archive.h"

#include <zip.h>

#include <cstring>

namespace zv::testing_support {

namespace {

// Little-endian: the bytes 0x50 0x4b give 0x4b50. The casts keep a byte of 0x80 or more from being
// sign-extended. The caller checks the range.
uint16_t get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16); }

}  // namespace

const ZipEntryInfo* ZipArchiveInfo::find(const std::string& name) const {
  for (const ZipEntryInfo& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

ZipArchiveInfo readZipArchive(const std::string& bytes) {
  ZipArchiveInfo info;
  size_t at = 0;
  // 30 bytes is the fixed part of a local header and the number its signature; the walk ends at
  // the first other record, normally the central directory.
  while (at + 30 <= bytes.size() && get32(bytes, at) == 0x04034b50) {
    ZipEntryInfo e;
    e.flags = get16(bytes, at + 6);
    e.method = get16(bytes, at + 8);
    e.dosTime = get16(bytes, at + 10);
    e.dosDate = get16(bytes, at + 12);
    e.crc = get32(bytes, at + 14);
    e.compressedSize = get32(bytes, at + 18);
    e.size = get32(bytes, at + 22);
    const uint16_t nameLen = get16(bytes, at + 26);
    e.extraLength = get16(bytes, at + 28);
    e.name = bytes.substr(at + 30, nameLen);
    // A 5-byte name, no extra field and 10 compressed bytes put the next header 45 bytes on. This
    // needs the sizes in the local header, not in a data descriptor after the data.
    at += 30 + nameLen + e.extraLength + e.compressedSize;
    info.entries.push_back(std::move(e));
  }

  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 leaves the buffer with the caller, so bytes must stay alive until zip_close.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!src) {
    info.error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return info;
  }
  // ZIP_CHECKCONS adds stricter consistency checks to the opening. On success the archive owns
  // src, which is why only the failure branch frees it.
  zip_t* za = zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &zerr);
  if (!za) {
    info.error = zip_error_strerror(&zerr);
    zip_source_free(src);
    zip_error_fini(&zerr);
    return info;
  }
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n != static_cast<zip_int64_t>(info.entries.size())) info.error = "central directory and local headers differ";
  // Bounded by the shorter of the two lists, since their counts may differ.
  for (zip_int64_t i = 0; i < n && i < static_cast<zip_int64_t>(info.entries.size()); ++i) {
    ZipEntryInfo& e = info.entries[i];
    const char* name = zip_get_name(za, i, 0);
    if (!name || e.name != name) info.error = "entry order differs at " + std::to_string(i);
    zip_file_t* f = zip_fopen_index(za, i, 0);
    if (!f) {
      info.error = "cannot open " + e.name;
      continue;
    }
    std::string data(e.size, '\0');
    const zip_int64_t got = zip_fread(f, data.data(), data.size());
    if (got != static_cast<zip_int64_t>(data.size())) info.error = "short read of " + e.name;
    if (zip_fclose(f) != 0) info.error = "CRC or size mismatch in " + e.name;
    e.data = std::move(data);
  }
  zip_close(za);
  zip_error_fini(&zerr);
  return info;
}

}  // namespace zv::testing_support
