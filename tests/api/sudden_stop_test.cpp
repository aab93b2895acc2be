// Sudden stops: the harness killed with SIGKILL while it saves a crawl file leaves either the
// whole file under its name or nothing there, and the next start removes the hidden temporary
// files such stops left behind (of a save or of a crawl's end) while keeping one that a running
// writer still holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "support/isolated_harness.h"
#include "support/server_process.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// A crawl big enough that writing it takes a good part of a second.
std::string bigCrawl() {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "http://127.0.0.1:9/";
  f.SiteInfo.BaseURL = f.BaseURL;
  for (int i = 0; i < 6000; ++i) {
    PageResult p;
    p.URL = f.BaseURL + "page/" + std::to_string(i);
    p.Status = 200;
    p.Title = "Page " + std::to_string(i) + " " + std::string(3000, 'x');
    f.Internal.push_back(std::move(p));
  }
  return json::toJSON(f, true);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

void openStored(const IsolatedHarness& h, const std::string& path) {
  const auto a = h.get("/api/open/crawl?path=" + path);
  ASSERT_EQ(a.status, 200) << a.body;
}

}  // namespace

TEST(SuddenStop, KilledSaveLeavesWholeFileOrNoneAndNextStartTidies) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  std::filesystem::create_directories(h.auditsDir());
  const std::string source = h.auditsDir() + "/source.kscrawl.json";
  {
    std::ofstream out(source, std::ios::binary);
    out << bigCrawl();
  }
  openStored(h, source);
  // How long one save takes, so that the kills land inside the write.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(h.get("/api/save/crawl").status, 200);
  const auto saveTime = std::chrono::steady_clock::now() - t0;

  int killedInside = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::thread save([&] { (void)h.get("/api/save/crawl"); });
    std::this_thread::sleep_for(saveTime * (round + 1) / 10);
    bool tempSeen = false;
    for (const std::string& name : namesIn(h.auditsDir())) tempSeen = tempSeen || name.ends_with(".tmp");
    h.killAndRestart();
    save.join();
    ASSERT_TRUE(h.running());
    if (tempSeen) ++killedInside;
    // Every crawl file under its own name is whole, and no temporary file outlived the start.
    for (const std::string& name : namesIn(h.auditsDir())) {
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
      if (!name.ends_with(".kscrawl.json")) continue;
      nlohmann::json doc = nlohmann::json::parse(zv::test::readWholeFile(h.auditsDir() + "/" + name), nullptr, false);
      EXPECT_FALSE(doc.is_discarded()) << name << " is cut";
    }
    const auto history = h.get("/api/history");
    ASSERT_EQ(history.status, 200);
    EXPECT_EQ(nlohmann::json::parse(history.body)["problems"].size(), 0u) << history.body;
    openStored(h, source);
  }
  EXPECT_GT(killedInside, 0) << "no kill met a save in progress";
}

TEST(SuddenStop, StartRemovesAbandonedTempFilesButNotHeldOnes) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  std::filesystem::create_directories(h.auditsDir());
  const std::string dir = h.auditsDir();
  // What a killed crawl end and a killed save leave, and one that a live writer holds.
  const std::string crawlEnd = dir + "/.127-0-0-1-20260314T061507.041250000Z-3fa81c0b9d2e4475.kscrawl.json.123.tmp";
  const std::string saved = dir + "/.127.0.0.1_2026-03-14_09-05-07_41250000.kscrawl.json.Ab12Cd.tmp";
  const std::string held = dir + "/.127.0.0.1_2026-03-14_09-05-08_1.kscrawl.json.Zz99Yy.tmp";
  const std::string visible = dir + "/notes.tmp";
  for (const std::string& p : {crawlEnd, saved, held, visible}) std::ofstream(p) << "{\"internal\":[";
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  h.killAndRestart();
  ASSERT_TRUE(h.running());
  EXPECT_FALSE(std::filesystem::exists(crawlEnd));
  EXPECT_FALSE(std::filesystem::exists(saved));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(visible));
  ::close(fd);
}
