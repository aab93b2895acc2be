// Reading a crawl file with its links straight into a link list, a batch at a time over the
// mapped file, gives what the whole read gave: the same records and tables for every file that
// decodes, and the same failure texts for every file that does not (cut, damaged, odd shapes).

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "state/storage_security.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/test_folder.h"
#include "support/generated_crawl.h"
#include "support/whole_crawl_read.h"

using namespace zv;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

// A crawl file of generated rows, with enough link records for several batches and duplicate
// tables as a crawl stores them (long enough to be read on several threads).
std::string generatedFileText(size_t pages) {
  CrawlFile f = test::crawlFileOf(test::generateCrawl(pages));
  f.Settings.PageSpeedKey = "secret";
  for (size_t i = 0; i < f.Internal.size(); ++i) {
    if (i % 7 == 0) f.Internal[i].Title = "Каталог";
    if (i % 11 == 0) f.Internal[i].Desc = "Все товары";
  }
  f.TitleDupes.assign(f.Internal.begin(), f.Internal.begin() + std::min<size_t>(pages, 600));
  f.DescDupes.assign(f.Internal.begin(), f.Internal.begin() + std::min<size_t>(pages, 20));
  return encodeCrawlFile(f);
}

// Work on each page row that shows it was done, once.
void markRow(PageResult& p) { p.ErrorText += "|read"; }

}  // namespace

TEST(ListedCrawlRead, DecodesAsTheWholeDecodingOnEveryShapeAndCut) {
  const std::string text = generatedFileText(1200);  // 36,000 links: two batches
  const size_t links = text.find("\"links\": [");
  ASSERT_NE(links, std::string::npos);
  const size_t lastBatch = text.rfind("\"source\"", text.find("\"logs\""));
  const size_t inInternal = text.find("\"title\"", text.size() / 20);
  const size_t titleDupes = text.find("\"title_dupes\": [");
  const size_t inTitleDupes = text.find("\"title\": \"", titleDupes + text.size() / 200);
  const size_t descDupes = text.find("\"desc_dupes\": [");
  ASSERT_LT(titleDupes, descDupes);
  ASSERT_LT(inTitleDupes, descDupes);
  std::vector<std::string> variants = {
      text,
      "{}",
      "[]",
      "",
      "{\"links\": null, \"internal\": []}",
      "{\"links\": 7}",
      "{\"links\": []}",
      "{\"links\": [{\"source\": \"a\"}], \"links\": [{\"source\": \"b\"}, {\"source\": \"c\"}]}",
      "{\"links\": [7, \"x\", null, [1, {\"a\": \"]\"}], {\"unknown\": {\"x\": [1]}, \"depth\": 3}]}",
      "{\"links\": [{\"source\": \"a\"},]}",
      "{\"links\": [" + std::string(600, '[') + std::string(600, ']') + "]}",
      text.substr(0, text.size() / 2),       // cut inside the links
      text.substr(0, lastBatch),             // cut in the last batch, after the first was stored
      text.substr(0, inInternal),            // cut inside the page rows
      text.substr(0, text.size() - 1),       // the closing brace missing
      text + "x",                            // trailing garbage
      std::string(text).replace(lastBatch, 8, "\"sou\x01" "ce\""),  // a control byte in a key
      std::string(text).replace(text.find("\"depth\": ", lastBatch) + 9, 1, "x"),  // a broken number
      std::string(text).replace(links + 9, 1, "{"),  // the links no array, visibly broken
      // Faults inside the duplicate tables, which a reading that does not keep them still finds.
      std::string(text).replace(inTitleDupes + 10, 1, "\x02"),                 // a control byte in a text
      std::string(text).replace(inTitleDupes + 10, 1, "\\x"),                 // a bad escape
      std::string(text).replace(text.find("\"status\": ", descDupes) + 10, 1, "-"),  // a broken number
      std::string(text).replace(text.find("]", descDupes), 1, "}"),           // a table not closed
      std::string(text).replace(titleDupes + 15, 1, "7, "),                   // a table that is no list
      "{\"title_dupes\": [{\"title\": \"a\"}, {\"title\": \"\\q\"}], \"links\": []}",
      "{\"title_dupes\": {\"x\": 1}, \"desc_dupes\": \"x\", \"internal\": [{\"url\": \"u\"}]}",
  };
  // As decodeCrawlFile decodes, and with work on each page row and the duplicate tables left out.
  ListedReading marked;
  marked.withPage = markRow;
  marked.skipDupeTables = true;
  std::mutex rowsReadMu;
  std::vector<std::pair<size_t, size_t>> rowsRead;  // told from the reading threads
  marked.rowRead = [&](size_t offset, size_t size) {
    std::lock_guard lk(rowsReadMu);
    rowsRead.emplace_back(offset, size);
  };
  for (const std::string& v : variants) {
    for (const ListedReading* how : std::vector<const ListedReading*>{nullptr, &marked}) {
      SCOPED_TRACE((v.size() < 200 ? v : "length " + std::to_string(v.size())) + (how ? ", marked" : ""));
      Result<CrawlFile> whole = decodeCrawlFile(v);
      rowsRead.clear();
      std::vector<size_t> passed;
      Result<ListedCrawlFile> listed =
          decodeCrawlFileListed(v, [&](size_t at) { passed.push_back(at); }, how ? *how : ListedReading{});
      ASSERT_EQ(listed.err.text(), whole.err.text());
      for (size_t i = 1; i < passed.size(); ++i) EXPECT_LE(passed[i - 1], passed[i]);
      if (!passed.empty()) {
        EXPECT_LE(passed.back(), v.size());
      }
      if (whole.err) continue;
      EXPECT_EQ(listed.value.links.toVector(), whole.value.Links);
      EXPECT_TRUE(listed.value.file.Links.empty());
      whole.value.Links.clear();
      // Each row's text is told once read: a whole record of the page list.
      for (const auto& [offset, size] : rowsRead) {
        ASSERT_LE(offset + size, v.size());
        EXPECT_EQ(v[offset], '{');
        EXPECT_EQ(v[offset + size - 1], '}');
        EXPECT_LT(offset, titleDupes);
      }
      if (how && v == text) {
        EXPECT_EQ(rowsRead.size(), whole.value.Internal.size());
      }
      if (how) {
        for (PageResult& p : whole.value.Internal) markRow(p);
        whole.value.TitleDupes.clear();
        whole.value.DescDupes.clear();
      }
      EXPECT_TRUE(listed.value.file == whole.value);
    }
  }
  // The reading tells how far it has passed as it goes, batch by batch through the links.
  std::vector<size_t> passed;
  ASSERT_FALSE(decodeCrawlFileListed(text, [&](size_t at) { passed.push_back(at); }).err);
  size_t insideLinks = 0;
  for (size_t at : passed) insideLinks += at > links && at < text.find("\"logs\"");
  EXPECT_GE(insideLinks, 2u);
}

TEST(ListedCrawlRead, ReadsFilesAsTheWholeReadAndFailsWithItsTexts) {
  TestFolder dir;
  const std::string text = generatedFileText(60);
  writeFile(dir.file("whole.kscrawl.json"), text);
  writeFile(dir.file("cut.kscrawl.json"), text.substr(0, text.size() * 2 / 3));
  writeFile(dir.file("empty.kscrawl.json"), "");
  writeFile(dir.file("odd.kscrawl.json"), "{\"links\": [{\"source\": \"https://bench.test/\", \"type\": \"redirect\"}]}");
  std::filesystem::create_directory(dir.file("folder.kscrawl.json"));
  for (const char* name : {"whole", "cut", "empty", "odd", "folder", "missing"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(std::string(name) + ".kscrawl.json");
    Result<CrawlFile> whole = test::wholeCrawlFileRead(path);
    Result<ListedRead> listed = readListedCrawlFileIn(dir.path(), path);
    ASSERT_EQ(listed.err.text(), whole.err.text());
    Result<ReadCrawl> read = readCrawlFileIn(dir.path(), path);
    ASSERT_EQ(read.err.text(), whole.err.text());
    if (whole.err) continue;
    EXPECT_EQ(listed.value.links.toVector(), whole.value.Links);
    EXPECT_TRUE(read.value.file == whole.value);
    // The listed read shares its rows: the duplicate tables list rows of the page list itself.
    const SharedCrawlRows& rows = listed.value.rows;
    ASSERT_EQ(rows.internal.size(), whole.value.Internal.size());
    for (size_t i = 0; i < rows.internal.size(); ++i) EXPECT_TRUE(*rows.internal[i] == whole.value.Internal[i]) << i;
    std::set<const PageResult*> pages;
    for (const SharedPage& p : rows.internal) pages.insert(p.get());
    auto sameRows = [&](const std::vector<SharedPage>& shared, const std::vector<PageResult>& want) {
      ASSERT_EQ(shared.size(), want.size());
      for (size_t i = 0; i < shared.size(); ++i) {
        EXPECT_TRUE(*shared[i] == want[i]) << i;
        EXPECT_TRUE(pages.count(shared[i].get())) << i;
      }
    };
    if (std::string(name) == "whole") {
      EXPECT_GT(rows.titleDupes.size(), 2u);
    }
    sameRows(rows.titleDupes, whole.value.TitleDupes);
    sameRows(rows.descDupes, whole.value.DescDupes);
    whole.value.Links.clear();
    whole.value.Internal.clear();
    whole.value.TitleDupes.clear();
    whole.value.DescDupes.clear();
    EXPECT_TRUE(listed.value.file == whole.value);
    EXPECT_EQ(listed.value.path, path);
  }
}
