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
