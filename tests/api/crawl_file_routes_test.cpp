// Storing and loading the current crawl through the routes, as a black box: nothing to store,
// a load refused while a crawl runs, then a crawl stored, exported and loaded again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/types_json.h"
#include "support/crawl_site.h"
#include "support/isolated_harness.h"

using namespace zv;
using zv::test::IsolatedHarness;

namespace {

// Takes one harness instance through the life of a crawl file: nothing to store, a crawl in
// progress, then store, export and load. The steps build on each other, since the load at the end
// relies on the file saved before it. parsed decodes JSON answers, and waitUntilIdle polls
// progress until the crawl is over.
nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body.substr(0, 300);
  return j;
}

// Gives up after 1200 polls with 50 ms pauses, about a minute, and then returns false.
bool waitUntilIdle(const IsolatedHarness& h) {
  for (int i = 0; i < 1200; ++i) {
    if (parsed(h.get("/api/progress").body)["crawling"] == false) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CrawlFileRoutes, StoreExportAndLoad) {
  IsolatedHarness h;
  ASSERT_TRUE(h.running());
  auto save = h.get("/api/save/crawl");
  EXPECT_EQ(save.status, 500);
  EXPECT_EQ(save.body, "no crawl data\n");
  auto js = h.get("/api/export/json");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "{\"error\":\"no data\"}\n");
  EXPECT_EQ(h.get("/api/open/crawl").status, 500);

  zv::test::CrawlFixtureSite site;
  // Slows the site so that the crawl is still running when the load is tried below; the progress
  // check after the refusal confirms it.
  site.slowDelay = std::chrono::milliseconds(400);
  site.start();
  CrawlParams p;
  p.URL = site.url("/");
  p.Workers = 2;
  p.TimeoutSec = 10;
  p.MaxDepth = 3;
  p.IgnoreFragments = true;
  ASSERT_EQ(h.send("POST", "/api/start", json::toJSON(p)).body, "{\"ok\":true}\n");
  auto busy = h.get("/api/open/crawl");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body, "cannot replace the active crawl while it is running\n");
  EXPECT_EQ(parsed(h.get("/api/progress").body)["crawling"], true);
  ASSERT_TRUE(waitUntilIdle(h));

  auto saved = h.get("/api/save/crawl");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string crawlPath = parsed(saved.body)["path"];
  EXPECT_TRUE(crawlPath.ends_with(".kscrawl.json"));
  const nlohmann::json exported = parsed(h.get("/api/export/json").body);
  ASSERT_TRUE(exported.contains("path")) << exported.dump();
  EXPECT_FALSE(exported.contains("ok"));
  EXPECT_TRUE(exported["path"].get<std::string>().ends_with("_full.json"));

  auto loaded = h.get("/api/open/crawl");
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  const nlohmann::json answer = parsed(loaded.body);
  EXPECT_EQ(answer["ok"], true);
  // The request named no path, so this shows that the load picked the file just saved. equivalent
  // compares the files themselves, so two spellings of one path count as equal.
  EXPECT_TRUE(std::filesystem::equivalent(answer["path"].get<std::string>(), crawlPath));
  EXPECT_EQ(h.get("/api/open/crawl?path=%2Fetc%2Fpasswd").status, 500);
}

}  // namespace
