// The "open" helpers and the program starter under them. The starter is replaced by a recorder,
// so nothing is opened on the machine running the tests.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/process.h"
#include "state/open.h"
#include "state/paths.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Swaps the spawner for the length of one test. Each recorded entry is a whole argv, and answering
// true reports a started program, so systemOpen does not go on to its second opener.
class RecordingSpawner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds this, so it must be out of use before the fixture is destroyed; TearDown
    // puts the previous spawner back in time.
    previous_ = platform::setSpawner([this](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(argv);
      return true;
    });
  }
  void TearDown() override { platform::setSpawner(previous_); }
  // Returns a copy taken under the lock, so checks read a stable list even if a call comes in from
  // another thread.
  std::vector<std::vector<std::string>> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
  platform::Spawner previous_;
};

using OpenBrowserTest = RecordingSpawner;
using OpenFileTest = RecordingSpawner;

TEST_F(OpenBrowserTest, OpensOnlyWebAddressesWithAHost) {
  auto start = std::chrono::steady_clock::now();
  openBrowser("  https://example.com/a b?q=1 ");
  // A started open keeps the caller for at least 300 ms. The file test below checks the other
  // side: an empty path returns sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  openBrowser("HTTP://Example.com");
  // Each of these must be refused without reaching the spawner, or the count below exceeds two. A
  // blank inside the host and the broken escape %zz are refused, while a blank in the path is
  // accepted and encoded.
  for (const char* refused : {"", "javascript:alert(1)", "file:///etc/passwd", "http:///path",
                              "mailto:a@b.c", "ftp://example.com/", "https://exa mple.com/",
                              "/relative", "--help", "https://example.com/%zz"}) {
    openBrowser(refused);
  }
  auto got = calls();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"xdg-open", "https://example.com/a%20b?q=1"}));
  // The scheme is lowered, but the host keeps its letter case.
  EXPECT_EQ(got[1], (std::vector<std::string>{"xdg-open", "http://Example.com"}));
}

TEST_F(OpenFileTest, OpensOnlyRegularFilesInsideTheAuditsFolder) {
  // Resolved first, because the opener is expected to receive the resolved path and the checks
  // compare it as text.
  fs::path audits = fs::canonical(auditsDir());
  // The process id in the names keeps test processes running at the same time off each other's
  // files.
  std::string tag = std::to_string(::getpid());
  fs::path report = audits / ("open-test-" + tag + "_report.docx");
  std::ofstream(report) << "docx";
  char tmpl[] = "/tmp/zv-open-XXXXXX";
  // mkdtemp writes the final name into the array, so it must be writable and afterwards names the
  // folder.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path outside = fs::path(tmpl) / "secret.txt";
  std::ofstream(outside) << "secret";
  fs::path link = audits / ("open-test-" + tag + "-link.txt");
  fs::create_symlink(outside, link);
  fs::path sub = audits / ("open-test-" + tag + "-dir");
  fs::create_directory(sub);

  auto start = std::chrono::steady_clock::now();
  openFilePath("");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  openFilePath(outside.string());
  openFilePath(link.string());                                   // leads outside
  openFilePath(sub.string());                                    // a folder
  openFilePath(audits.string());                                 // the folder itself
  openFilePath((audits / ".." / audits.filename() / "nope").string());  // missing
  openFilePath((sub / ".." / report.filename()).string());       // inside after resolving
  openFilePath(report.string());

  auto got = calls();
  // Of the eight calls only the last two start anything, and both give the same path once ".." is
  // resolved.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"xdg-open", report.string()}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"xdg-open", report.string()}));

  fs::remove(report);
  fs::remove(link);
  fs::remove(sub);
  fs::remove_all(tmpl);
}

TEST(Spawn, OpenFallsBackToTheLastOpenerOnlyWhenTheFirstCannotStart) {
  std::vector<std::vector<std::string>> calls;
  std::set<std::string> startable;
  platform::Spawner previous = platform::setSpawner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return startable.count(argv.at(0)) > 0;
  });
  const std::vector<std::string> xdg = {"xdg-open", "https://example.com/"};
  const std::vector<std::string> last = {"open", "https://example.com/"};

  startable = {"xdg-open", "open"};
  EXPECT_TRUE(platform::systemOpen("https://example.com/"));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{xdg}));

  calls.clear();
  startable = {"open"};
  // "xdg-open" is tried first and reports false, then "open" reports true, so both calls are
  // recorded.
  EXPECT_TRUE(platform::systemOpen("https://example.com/"));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{xdg, last}));

  calls.clear();
  startable = {};
  EXPECT_FALSE(platform::systemOpen("https://example.com/"));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{xdg, last}));
  // The lambda refers to this test's locals and must not outlive them. The checks above are
  // EXPECT, so a failed one still reaches this line.
  platform::setSpawner(previous);
}

TEST(Spawn, StartsProgramsWithoutAShell) {
  // Real starts of harmless programs: found on PATH, arguments passed as they are.
  EXPECT_TRUE(platform::spawnDetached({"true", "two words", ";", "|"}));
  // A program that cannot be found is reported to the caller as false, which is what lets
  // systemOpen fall back.
  EXPECT_FALSE(platform::spawnDetached({"zv-no-such-program-here"}));
  EXPECT_FALSE(platform::spawnDetached({}));
  EXPECT_FALSE(platform::systemOpen(""));
}

}  // namespace
}  // namespace zv
