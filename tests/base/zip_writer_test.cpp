#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/zip_writer.h"
#include "support/zip_archive.h"

using namespace zv;
using zv::testing_support::readZipArchive;

namespace {

uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string finished(ZipWriter& zip) {
  Result<std::string> r = zip.finish();
  EXPECT_TRUE(r.ok()) << r.err.text();
  return r.value;
}

}  // namespace

TEST(ZipWriter, EntriesKeepTheirOrderAndReadBackWithDeflateZeroTimeAndNoExtraFields) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "row " + std::to_string(i) + " <c t=\"inlineStr\"/>";
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"z/last-name-first.xml", "<a/>"},
      {"[Content_Types].xml", ""},
      {"big.xml", big},
      {"bin", std::string("\0\x01\xff\xfe", 4)},
  };
  ZipWriter zip;
  for (const auto& [name, data] : parts) ASSERT_FALSE(zip.add(name, data));
  const auto info = readZipArchive(finished(zip));
  ASSERT_EQ(info.error, "");
  ASSERT_EQ(info.entries.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& e = info.entries[i];
    EXPECT_EQ(e.name, parts[i].first);
    EXPECT_EQ(e.data, parts[i].second);
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.dosTime, 0) << e.name;
    EXPECT_EQ(e.dosDate, 0) << e.name;
    EXPECT_EQ(e.extraLength, 0) << e.name;
    EXPECT_EQ(e.flags & 0x8, 0) << "no data descriptor for " << e.name;
    EXPECT_EQ(e.crc, crcOf(parts[i].second)) << e.name;
    EXPECT_EQ(e.size, parts[i].second.size()) << e.name;
  }
  EXPECT_LT(info.find("big.xml")->compressedSize, big.size() / 4);
}

TEST(ZipWriter, PiecewiseEntryEqualsWholeEntry) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "piece " + std::to_string(i * 7919) + "\n";
  ZipWriter zip;
  ASSERT_FALSE(zip.begin("piecewise.txt"));
  for (size_t at = 0; at < text.size(); at += 4093) ASSERT_FALSE(zip.write(std::string_view(text).substr(at, 4093)));
  ASSERT_FALSE(zip.end());
  ASSERT_FALSE(zip.add("empty.txt", ""));
  const auto info = readZipArchive(finished(zip));
  ASSERT_EQ(info.error, "");
  ASSERT_EQ(info.entries.size(), 2u);
  EXPECT_EQ(info.entries[0].data, text);
  EXPECT_EQ(info.entries[0].crc, crcOf(text));
  EXPECT_EQ(info.entries[1].data, "");
}

TEST(ZipWriter, MisuseIsAnErrorAndSpoilsTheArchive) {
  {
    ZipWriter zip;
    EXPECT_TRUE(zip.write("x"));
    EXPECT_FALSE(zip.finish().ok());
  }
  {
    ZipWriter zip;
    ASSERT_FALSE(zip.begin("a"));
    EXPECT_TRUE(zip.begin("b"));
  }
  {
    ZipWriter zip;
    ASSERT_FALSE(zip.begin("open"));
    EXPECT_FALSE(zip.finish().ok());
  }
  {
    ZipWriter zip;
    EXPECT_TRUE(zip.add("", "nameless"));
  }
}

TEST(ZipWriter, MoreEntriesThanTheDirectoryCanCountIsAClearError) {
  ZipWriter zip(1);
  Error err;
  for (int i = 0; i <= 0xFFFF && !err; ++i) err = zip.add("e" + std::to_string(i), "");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.is(errZipTooLarge)) << err.text();
  EXPECT_EQ(zip.entryCount(), 0xFFFEu);
  EXPECT_FALSE(zip.finish().ok());
}

namespace {

// An archive kept as an output receives it; appending fails once `failAfter` bytes are in.
struct StringOutput : ZipOutput {
  std::string bytes;
  size_t failAfter = SIZE_MAX;
  int rewrites = 0;
  Error append(std::string_view b) override {
    if (bytes.size() + b.size() > failAfter) return Error::New("disk full");
    bytes.append(b);
    return Error();
  }
  Error rewrite(uint64_t offset, std::string_view b) override {
    if (offset + b.size() > bytes.size()) return Error::New("rewrite beyond the end");
    bytes.replace(offset, b.size(), b);
    ++rewrites;
    return Error();
  }
};

// Entries whose headers fall before, across and after the pieces handed to an output: texts
// that compress well, and bytes that do not (so an entry of them spans several pieces).
template <class Zip>
void addMixedEntries(Zip& zip) {
  uint32_t seed = 7;
  std::string noise;
  for (int i = 0; i < 3'000'000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(seed >> 24));
  }
  ASSERT_FALSE(zip.add("[Content_Types].xml", "<Types/>"));
  ASSERT_FALSE(zip.add("noise.bin", noise));
  for (int e = 0; e < 40; ++e) {
    ASSERT_FALSE(zip.begin("xl/worksheets/sheet" + std::to_string(e) + ".xml"));
    std::string text;
    for (int i = 0; i < 500 + e * 977; ++i) {
      text += "<row r=\"" + std::to_string(i) + "\">" + noise.substr(static_cast<size_t>(i * 13 % 4000), 40);
    }
    const size_t third = text.size() / 3;
    ASSERT_FALSE(zip.write(std::string_view(text).substr(0, third)));
    ASSERT_FALSE(zip.write(std::string_view(text).substr(third)));
    ASSERT_FALSE(zip.end());
  }
  ASSERT_FALSE(zip.add("noise-2.bin", noise.substr(0, 1'048'000)));
  ASSERT_FALSE(zip.add("Привет.txt", "последняя"));
}

}  // namespace

TEST(ZipWriter, StreamedArchiveIsByteForByteTheArchiveBuiltInMemory) {
  ZipWriter memory;
  addMixedEntries(memory);
  const std::string whole = finished(memory);

  StringOutput out;
  ZipWriter streamed(out);
  addMixedEntries(streamed);
  Result<std::string> rest = streamed.finish();
  ASSERT_TRUE(rest.ok()) << rest.err.text();
  EXPECT_TRUE(rest.value.empty());
  EXPECT_GT(out.rewrites, 0);  // some headers were handed over before their sizes were known
  EXPECT_EQ(out.bytes.size(), whole.size());
  EXPECT_TRUE(out.bytes == whole);
}

TEST(ZipWriter, AFailingOutputFailsTheArchive) {
  StringOutput out;
  out.failAfter = 2'000'000;
  ZipWriter zip(out);
  std::string noise;
  uint32_t seed = 3;
  for (int i = 0; i < 3'000'000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(seed >> 24));
  }
  const Error e = zip.add("noise.bin", noise);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "disk full");
  EXPECT_TRUE(zip.add("after.txt", "x"));
  EXPECT_FALSE(zip.finish().ok());
}
