// The export start and status routes as a black box: a harness of its own folder, a stored crawl
// written into its audits folder, jobs followed to their end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "storage/history_store.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// parseJSON returns an error that is false on success. A failure is recorded but does not stop the
// test, and the message is cut to 300 characters to keep the log readable.
nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// Writes a five-page crawl straight into the harness's audits folder, without using a route, and
// returns the ID given by the store. The routes can then find it by that ID alone.
std::string storedCrawl(const IsolatedHarness& h) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://stored.test";
  f.SiteInfo.BaseURL = "https://stored.test";
  for (int i = 0; i < 5; ++i) {
    PageResult p;
    p.URL = "https://stored.test/page/" + std::to_string(i);
    p.Status = i == 3 ? 404 : 200;
    p.Title = "Страница " + std::to_string(i);
    p.ContentType = "text/html";
    f.Internal.push_back(std::move(p));
  }
  historyStore store{h.auditsDir(), {}, {}, {}};
  HistorySummary s;
  s.Status = "completed";
  s.StartedAt = "2026-03-14T06:00:00Z";
  s.Pages = 5;
  Result<HistorySummary> w = store.writeSnapshot(f, s);
  EXPECT_FALSE(w.err) << w.err.text();
  return w.value.CrawlID;
}

// Polls up to 600 times with 50 ms between, about 30 seconds, and stops early on either final
// status. On a timeout it returns the last state seen, so the caller's check for "done" fails and
// the test does not hang.
nlohmann::json waitForJob(const IsolatedHarness& h, const std::string& id) {
  nlohmann::json job;
  for (int i = 0; i < 600; ++i) {
    const auto a = h.get("/api/export/status?id=" + id);
    EXPECT_EQ(a.status, 200) << a.body;
    job = parsed(a.body)["job"];
    if (job["status"] == "done" || job["status"] == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return job;
}

TEST(ExportRoutes, StartAndStatusOverAStoredCrawl) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());

  // These requests come before any crawl is stored. An empty body means the current crawl, which
  // has no pages yet, hence 400; an ID that matches no snapshot gives 404.
  auto none = h.send("POST", "/api/export/start", "");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "no data\n");
  auto missing = h.send("POST", "/api/export/start", R"({"crawl_id":"nope"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("history snapshot not found"), std::string::npos) << missing.body;
  EXPECT_EQ(h.get("/api/export/start").status, 405);
  auto unknown = h.get("/api/export/status?id=exp-1-1");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "job not found\n");

  const std::string crawlID = storedCrawl(h);
  struct Case {
    std::string body, kind, suffix;
  };
  // The first case puts spaces around the crawl ID and a number in place of the kind: the ID is
  // trimmed and the kind falls back to standard-docx. The second shows that the kind is trimmed
  // and lowercased.
  const Case cases[] = {
      {R"({"crawl_id":" )" + crawlID + R"( ","kind":7})", "standard-docx", "_report.docx"},
      {R"({"crawl_id":")" + crawlID + R"(","kind":" Full-DOCX "})", "full-docx", "_full_report.docx"},
      {R"({"crawl_id":")" + crawlID + R"(","kind":"xlsx"})", "xlsx", "_full.xlsx"},
  };
  // Starting from zero means the first accepted job must have number 1, which also proves that the
  // refused starts above used up no number.
  int64_t lastCounter = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto a = h.send("POST", "/api/export/start", c.body);
    ASSERT_EQ(a.status, 200) << a.body;
    const nlohmann::json started = parsed(a.body);
    EXPECT_EQ(started["ok"], true);
    const nlohmann::json job = started["job"];
    EXPECT_EQ(job["kind"], c.kind);
    // The reply describes the job as it was queued, so these values hold however quickly the work
    // itself goes.
    EXPECT_EQ(job["status"], "queued");
    EXPECT_EQ(job["progress"], 1);
    const std::string id = job["id"];
    ASSERT_TRUE(id.starts_with("exp-")) << id;
    // The number is what follows the last dash: "exp-1700000000-3" gives 3.
    const int64_t counter = std::stoll(id.substr(id.rfind('-') + 1));
    EXPECT_EQ(counter, lastCounter + 1);
    lastCounter = counter;

    const nlohmann::json done = waitForJob(h, id);
    ASSERT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(done["progress"], 100);
    EXPECT_GE(done["updated"].get<int64_t>(), done["created"].get<int64_t>());
    const std::string path = done["path"];
    // The finished file must lie directly in the audits folder, the same one that holds the
    // snapshot.
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(h.auditsDir()));
    const std::string filename = done["filename"];
    EXPECT_TRUE(filename.starts_with("stored.test_")) << filename;
    EXPECT_TRUE(filename.ends_with(c.suffix)) << filename;
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
  }
}

}  // namespace
