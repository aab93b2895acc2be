/*
 * Runs the comparison of the two latest crawls on real files in a temporary directory. With one
 * file it must report that two are needed; after a second, newer file is added, the changed page
 * status must show up both in the returned report and in the shared application state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "state/state.h"
#include "storage/crawl_compare.h"
#include "storage/crawl_file.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

void writeCrawl(const fs::path& path, int status) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://site.test";
  PageResult p;
  p.URL = "https://site.test/";
  p.Status = status;
  f.Internal.push_back(p);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the comparison opens it.
  std::ofstream(path) << encodeCrawlFile(f);
}

}  // namespace

TEST(CompareLatestCrawlsTest, NeedsTwoFilesThenComparesOlderWithNewest) {
  fs::path dir = fs::temp_directory_path() / ("zv-compare-latest-" + std::to_string(::getpid()));
  // The process id keeps parallel runs apart, and clearing the directory first removes files left
  // by an earlier run that would spoil the count.
  fs::remove_all(dir);
  fs::create_directories(dir);

  writeCrawl(dir / "site.test_2026-01-01_10-00-00_1.kscrawl.json", 200);
  Result<CompareReport> one = compareLatestCrawlsIn(dir.string());
  EXPECT_TRUE(one.err.is(errNeedTwoCrawlFiles()));
  EXPECT_EQ(one.err.text(), "need at least two crawl files");

  writeCrawl(dir / "site.test_2026-01-02_10-00-00_1.kscrawl.json", 404);
  // Two files written in quick succession can carry the same time. Setting the second an hour
  // ahead makes it clearly the newer one, so 200 is Before and 404 is After.
  fs::last_write_time(dir / "site.test_2026-01-02_10-00-00_1.kscrawl.json",
                      fs::last_write_time(dir / "site.test_2026-01-01_10-00-00_1.kscrawl.json") + std::chrono::hours(1));
  Result<CompareReport> two = compareLatestCrawlsIn(dir.string());
  ASSERT_FALSE(two.err) << two.err.text();
  ASSERT_EQ(two.value.ChangedStatus.size(), 1u);
  EXPECT_EQ(two.value.ChangedStatus[0].Before, "200");
  EXPECT_EQ(two.value.ChangedStatus[0].After, "404");
  EXPECT_EQ(two.value.ChangedStatus[0].Severity, "critical");
  EXPECT_EQ(appState().snapCompare().ChangedStatus.size(), 1u);
  fs::remove_all(dir);
}
