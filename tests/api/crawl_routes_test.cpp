// The crawl control routes in process, through the route table: exact statuses and bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "platform/http.h"
#include "state/state.h"
#include "state/types.h"
#include "state/types_json.h"
#include "support/crawl_site.h"
#include "support/route_call.h"
#include "support/stream_recorder.h"

using namespace zv;

namespace {

using Answer = test::RouteAnswer;

// Drives the start, stop, progress and log routes inside the test process and checks exact
// answers. The tests share one application state, so their order matters: the first ones need a
// program that has not crawled yet, and each later one must leave the crawl slot free. One test
// holds the slot by hand to watch the event stream, and the last ones run real crawls, polling the
// progress route until they end.
Answer call(const std::string& method, const std::string& target, const std::string& body = "") {
  return test::callRoute(method, target, body);
}

// parseJSON returns something true on failure, so EXPECT_FALSE here means that the text was
// parsed.
nlohmann::json parsed(const std::string& body) {
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(body, j)) << body;
  return j;
}

}  // namespace

// Runs first: the program has not crawled anything yet.
TEST(CrawlRoutesTest, ProgressAndLogsBeforeAnyCrawl) {
  // These two routes answer the same whatever the method. The crawlID in the query is not echoed
  // back: the answer holds the state's own ID, still empty.
  for (const char* method : {"GET", "POST", "PUT"}) {
    Answer p = call(method, "/api/progress?crawlID=x");
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.contentType, "application/json");
    EXPECT_EQ(p.body,
              "{\"crawlID\":\"\",\"crawling\":false,\"done\":false,\"doneData\":null,\"errors\":0,"
              "\"ext\":0,\"msg\":\"\",\"total\":0}\n");
    Answer l = call(method, "/api/logs");
    EXPECT_EQ(l.status, 200);
    EXPECT_EQ(l.contentType, "application/json");
    EXPECT_EQ(l.body, "{\"logs\":[]}\n");
  }
}

// The answer is ok even when there was nothing to stop, so a caller can't tell from it; the
// unchanged log and message are the proof.
TEST(CrawlRoutesTest, StopWithoutACrawlChangesNothing) {
  Answer s = call("GET", "/api/stop");
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.contentType, "application/json");
  EXPECT_EQ(s.body, "{\"ok\":true}\n");
  EXPECT_EQ(call("GET", "/api/logs").body, "{\"logs\":[]}\n");
  EXPECT_EQ(parsed(call("GET", "/api/progress").body)["msg"], "");
}

TEST(CrawlRoutesTest, TwoStopsDuringOneCrawlLogAndPublishOnce) {
  AppState& state = appState();
  ASSERT_TRUE(state.claimCrawl());  // stands in for a running crawl
  zv::test::StreamRecorder stream;
  http::Request sse;
  sse.method = "GET";
  sse.setTarget("/sse");
  http::Handler table = buildDesktopHandler();
  // The stream handler keeps running until its context is finished, so it needs its own thread. It
  // uses stream and sse by reference, and both must outlive the join.
  std::thread client([&] { table(stream, sse); });
  // Waits until the client is connected before stopping, so that the status event is sent while
  // someone is listening.
  ASSERT_TRUE(stream.waitForText("event: init\ndata: {\"crawling\":true,"));

  EXPECT_EQ(call("POST", "/api/stop").body, "{\"ok\":true}\n");
  EXPECT_EQ(call("GET", "/api/stop").body, "{\"ok\":true}\n");

  const std::string frame =
      "event: status\ndata: {\"crawling\":true,\"msg\":\"Останавливаю аудит и сохраняю "
      "собранные страницы...\"}\n\n";
  ASSERT_TRUE(stream.waitForText(frame));
  nlohmann::json logs = parsed(call("GET", "/api/logs").body)["logs"];
  // Two lines in total, both from the first stop; the second stop was answered ok but added
  // nothing.
  ASSERT_EQ(logs.size(), 2u);
  // Skips the first eight characters of the line and compares the rest exactly, leading spaces
  // included.
  EXPECT_EQ(logs[0].get<std::string>().substr(8), "  Стоп: запрошена остановка аудита");
  EXPECT_EQ(logs[1].get<std::string>().substr(8),
            "  Останавливаю аудит и сохраняю собранные страницы...");
  nlohmann::json progress = parsed(call("GET", "/api/progress").body);
  EXPECT_EQ(progress["msg"], "Останавливаю аудит и сохраняю собранные страницы...");
  EXPECT_EQ(progress["crawling"], true);

  // A second start while the slot is taken.
  Answer again = call("POST", "/api/start", R"({"url":"http://127.0.0.1:9/"})");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "{\"error\":\"already crawling\"}\n");

  // Finishing the context lets the handler return. The events are counted only after the join,
  // when no more can be added, so exactly one status event was sent for two stops.
  sse.context->finish();
  client.join();
  EXPECT_EQ(zv::test::countOf(stream.body(), "event: status"), 1u);
  // Frees the slot claimed above; otherwise the later tests would be told "already crawling".
  state.clearRunning();
}

TEST(CrawlRoutesTest, RecrawlZeroIsPostOnly) {
  Answer get = call("GET", "/api/recrawl-zero");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(get.body, "{\"ok\":false,\"message\":\"method not allowed\"}\n");
}

namespace {

// Polls the progress route, as the page does, until no crawl runs (or a minute has passed).
nlohmann::json waitForIdle() {
  // Holds the last answer, which is returned even when the time runs out, so callers still have to
  // check its fields.
  nlohmann::json progress;
  for (int i = 0; i < 1200; ++i) {
    progress = parsed(call("GET", "/api/progress").body);
    if (progress["crawling"] == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return progress;
}

// The default is a shallow crawl to depth 2. With wholeSite the depth is sent as 0 and the crawl
// may leave the start folder, which gives the second run enough pages to be stopped midway.
std::string startBody(const std::string& url, bool wholeSite = false) {
  CrawlParams p;
  p.URL = url;
  p.Workers = 4;
  p.TimeoutSec = 10;
  p.MaxDepth = wholeSite ? 0 : 2;
  p.CrawlOutsideStartFolder = wholeSite;
  return json::toJSON(p);
}

}  // namespace

TEST(CrawlRoutesTest, ACrawlFollowedToDoneThenAStoppedRun) {
  test::CrawlFixtureSite site;
  site.slowDelay = std::chrono::milliseconds(300);
  site.start();

  Answer started = call("POST", "/api/start", startBody(site.url("/")));
  EXPECT_EQ(started.status, 200);
  EXPECT_EQ(started.contentType, "application/json");
  EXPECT_EQ(started.body, "{\"ok\":true}\n");
  nlohmann::json done = waitForIdle();
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["msg"], "Готово");
  EXPECT_EQ(done["pct"], 1);
  EXPECT_GT(done["total"].get<int64_t>(), 3);
  EXPECT_TRUE(done["doneData"].is_object());
  EXPECT_EQ(done["doneData"]["total"], done["total"]);
  EXPECT_TRUE(done["crawlID"].is_string());
  nlohmann::json logs = parsed(call("GET", "/api/logs").body)["logs"];
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().get<std::string>().substr(8), "  Аудит выполнен");

  // A second run over the slow pages, refused a second start and stopped through the route.
  started = call("POST", "/api/start", startBody(site.url("/slow/1"), true));
  EXPECT_EQ(started.body, "{\"ok\":true}\n");
  // Start accepts GET as well as POST, and a refusal is a 200 with an error field. The run in
  // progress goes on, as the next check shows.
  Answer again = call("GET", "/api/start", startBody(site.url("/")));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "{\"error\":\"already crawling\"}\n");
  EXPECT_EQ(parsed(call("GET", "/api/progress").body)["crawling"], true);
  // Stop once the run has stored its first page (its setup clears the log when it starts).
  for (int i = 0; i < 400; ++i) {
    bool pageLogged = false;
    // Kept in a named value because looping directly over parsed(...)["logs"] would refer into a
    // temporary that is already gone.
    const nlohmann::json logsNow = parsed(call("GET", "/api/logs").body)["logs"];
    for (const auto& l : logsNow) {
      pageLogged = pageLogged || l.get<std::string>().find("  HTTP ") != std::string::npos;
    }
    if (pageLogged) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(call("POST", "/api/stop").body, "{\"ok\":true}\n");
  done = waitForIdle();
  // A stopped run also ends as done, so this field alone does not mean that the whole site was
  // crawled.
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["crawling"], false);
  bool stopLogged = false;
  const nlohmann::json logsAfter = parsed(call("GET", "/api/logs").body)["logs"];
  for (const auto& l : logsAfter) {
    stopLogged = stopLogged || l.get<std::string>().find("Стоп: запрошена остановка аудита") !=
                                   std::string::npos;
  }
  EXPECT_TRUE(stopLogged);
  EXPECT_LT(parsed(call("GET", "/api/progress").body)["total"].get<int64_t>(), 40);
}

// Start answers ok before the outcome of the crawl is known. Waiting for idle makes sure that no
// run is left behind when the test ends.
TEST(CrawlRoutesTest, ABodyThatDoesNotDecodeStillStartsACrawl) {
  Answer started = call("POST", "/api/start", "{not json");
  EXPECT_EQ(started.body, "{\"ok\":true}\n");
  nlohmann::json done = waitForIdle();
  EXPECT_EQ(done["crawling"], false);
}
