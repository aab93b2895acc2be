// The Word report and open routes as a black box: a harness of its own folder with a recording
// opener first on its PATH, before and after a crawl of the fixture site.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/report_routes.h"
#include "base/json.h"
#include "state/types_json.h"
#include "storage/test_folder.h"
#include "support/crawl_site.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// A body that does not parse fails the test without ending it, since ASSERT cannot be used in a
// function that returns a value.
nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// A folder holding an "xdg-open" that appends its arguments to a log, put first on PATH for the
// harnesses started while it lives.
class RecordingOpener {
 public:
  RecordingOpener() {
    const std::string script = dir_.file("xdg-open");
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before anything can run it. Each call adds one line, its arguments joined by spaces.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    const char* old = getenv("PATH");
    oldPath_ = old ? old : "";
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
  }
  ~RecordingOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  std::string log() const { return dir_.file("opened.log"); }
  // The log after the detached opener has had time to run.
  std::string opened() const {
    // The wait comes before every reading, since a log that should have stayed empty proves
    // nothing until a late opener could have written to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return testing_support::readFile(log());
  }

 private:
  testing_support::TestFolder dir_;
  std::string oldPath_;
};

// Polls for up to 1200 waits of 50 ms, about a minute plus the requests themselves. A failed
// ASSERT or FAIL leaves only this function; the calling test carries on.
void crawl(const IsolatedHarness& h, const std::string& url) {
  CrawlParams p;
  p.URL = url;
  p.Workers = 4;
  p.TimeoutSec = 10;
  p.MaxDepth = 2;
  p.IgnoreFragments = true;
  ASSERT_EQ(h.send("POST", "/api/start", json::toJSON(p)).body, "{\"ok\":true}\n");
  for (int i = 0; i < 1200; ++i) {
    if (parsed(h.get("/api/progress").body)["crawling"] == false) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  FAIL() << "crawl did not end";
}

TEST(ReportRoutes, DownloadNameKeepsOnlySafeCharactersOfTheHost) {
  EXPECT_EQ(downloadNameHost("https://shop.example-1.ru:8443/x"), "shop.example-1.ru");
  EXPECT_EQ(downloadNameHost("no address\r\nX: \"y\""), "audit");
  EXPECT_EQ(downloadNameHost(""), "audit");
  // %22, %0d%0a and %2F decode to a quote, a line break and a slash. Dropping them or falling back
  // to another name both pass.
  for (const std::string url : {"http://a%22b/", "http://x%0d%0ay/", "http://..%2F../"}) {
    const std::string name = downloadNameHost(url);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos)
        << url << " -> " << name;
  }
}

TEST(ReportRoutes, EmptyCrawlOpenRoutesThenReportsOfACrawl) {
  // Declared before the harness, which has to start while the changed PATH is in force.
  RecordingOpener opener;
  IsolatedHarness h;
  ASSERT_TRUE(h.running());

  auto save = h.get("/api/save/report");
  EXPECT_EQ(save.status, 500);
  EXPECT_EQ(save.body, "no data\n");
  auto download = h.get("/api/export/report");
  EXPECT_EQ(download.status, 400);
  EXPECT_EQ(download.body, "no data\n");

  // Both calls answer ok though nothing is opened, so only the log can show that a missing address
  // and a javascript: one were ignored.
  EXPECT_EQ(h.get("/api/open/url").body, "{\"ok\":true}\n");
  EXPECT_EQ(h.get("/api/open/url?url=javascript%3Aalert(1)").body, "{\"ok\":true}\n");
  EXPECT_EQ(opener.opened(), "");
  EXPECT_EQ(h.get("/api/open/url?url=https%3A%2F%2Fexample.test%2Fa").body, "{\"ok\":true}\n");
  EXPECT_EQ(opener.opened(), "https://example.test/a\n");
  EXPECT_EQ(h.get("/api/open/folder").body, "{\"ok\":true}\n");
  const std::string log = opener.opened();
  ASSERT_TRUE(log.starts_with("https://example.test/a\n")) << log;
  // The log is never cleared, so the folder is what follows the first line. Its last newline is
  // cut below, and equivalent compares the directories themselves, not how their paths are spelt.
  const std::string folder = log.substr(std::string("https://example.test/a\n").size());
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::equivalent(folder.substr(0, folder.size() - 1), h.auditsDir())) << folder;

  zv::test::CrawlFixtureSite site;
  site.start();
  crawl(h, site.url("/"));

  auto saved = h.get("/api/save/report?open=1");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const nlohmann::json answer = parsed(saved.body);
  EXPECT_EQ(answer["ok"], true);
  const std::string path = answer["path"];
  EXPECT_TRUE(answer["filename"].get<std::string>().starts_with("127.0.0.1_"));
  EXPECT_TRUE(path.ends_with("_report.docx"));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // Five characters are the length of .docx: x_report.docx needs x_report.txt beside it.
  EXPECT_TRUE(std::filesystem::is_regular_file(path.substr(0, path.size() - 5) + ".txt"));
  EXPECT_NE(opener.opened().find(path), std::string::npos);

  // The download also leaves files: two new entries must appear in the folder, so it may not reuse
  // the names written by the save above.
  const size_t before = std::distance(std::filesystem::directory_iterator(h.auditsDir()), {});
  auto doc = h.get("/api/export/report");
  ASSERT_EQ(doc.status, 200) << doc.body.substr(0, 200);
  EXPECT_EQ(doc.contentType, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_TRUE(doc.body.starts_with("PK\x03\x04"));
  const size_t after = std::distance(std::filesystem::directory_iterator(h.auditsDir()), {});
  EXPECT_EQ(after, before + 2);
}

}  // namespace
