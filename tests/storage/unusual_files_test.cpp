// Careless input in the audits folder: a FIFO (or any other non-regular file) named like a crawl
// file is never opened for reading and so never blocks the caller, and a host name of the
// longest form a URL can carry still gives file names the file system takes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <future>
#include <string>

#include "state/types_json.h"
#include "storage/crawl_compare.h"
#include "storage/crawl_file.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

// Runs fn on its own thread; false when it has not returned within a few seconds (the thread is
// then left behind, blocked).
template <typename Fn>
bool returnsPromptly(Fn fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([fn, done] {
    fn();
    done->set_value();
  }).detach();
  return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

std::string crawlText(const std::string& base) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = base;
  PageResult p;
  p.URL = base;
  p.Status = 200;
  f.Internal.push_back(p);
  return json::toJSON(f, true);
}

}  // namespace

TEST(UnusualFiles, FIFONamedLikeACrawlFileIsSkippedAndRefused) {
  TestFolder d;
  writeFile(d.file("a.kscrawl.json"), crawlText("https://a.test/"));
  writeFile(d.file("b.kscrawl.json"), crawlText("https://b.test/"));
  const std::string fifo = d.file("z.kscrawl.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  EXPECT_EQ(latestCrawlFilesIn(d.path(), 0).size(), 2u);
  EXPECT_NE(latestCrawlFileIn(d.path()), fifo);

  Result<ReadCrawl> read;
  ASSERT_TRUE(returnsPromptly([&] { read = readCrawlFileIn(d.path(), fifo); }));
  ASSERT_TRUE(read.err);
  EXPECT_EQ(read.err.text(), "open " + fifo + ": not a regular file");

  Result<CompareReport> compared;
  ASSERT_TRUE(returnsPromptly([&] { compared = compareLatestCrawlsIn(d.path()); }));
  EXPECT_FALSE(compared.err) << compared.err.text();

  Result<HistoryListing> listed;
  ASSERT_TRUE(returnsPromptly([&] { listed = historyStore{d.path(), {}, {}, {}}.listSummaries(); }));
  EXPECT_FALSE(listed.err) << listed.err.text();
  EXPECT_EQ(listed.value.summaries.size(), 2u);
}

TEST(UnusualFiles, LongestHostStillGivesNamesThatFit) {
  // A 252-character host (four labels of 62 characters), as a URL may carry it.
  std::string host;
  for (int i = 0; i < 4; ++i) host += (i ? "." : "") + std::string(62, static_cast<char>('a' + i));
  ASSERT_EQ(host.size(), 251u);
  host += "x";
  const std::string base = "https://" + host + "/";
  TestFolder d;
  const std::string stem = auditBaseNameIn(d.path(), base);
  const std::string name = stem.substr(d.path().size() + 1);
  EXPECT_LE(name.size() + kExportSuffixRoom + kTempNameExtraBytes, kMaxFileNameBytes) << name;
  EXPECT_EQ(name.rfind(host.substr(0, 100), 0), 0u) << "the host's start names the file";
  for (const char* suffix : {".kscrawl.json", "_full.csv", "_full_report.docx", "_image_sitemap.xml", "_full.json"}) {
    SCOPED_TRACE(suffix);
    EXPECT_FALSE(writeFileAtomically(stem + suffix, "x", 0644)) << "written under its name";
  }
  // A host of non-ASCII letters is never cut inside a character.
  std::string wide;
  while (wide.size() < 300) wide += "д";
  const std::string cut = auditBaseNameIn(d.path(), "https://" + wide + "/").substr(d.path().size() + 1);
  const std::string hostPart = cut.substr(0, cut.find('_'));
  EXPECT_EQ(hostPart.size() % 2, 0u);
  EXPECT_EQ(wide.rfind(hostPart, 0), 0u);
}
