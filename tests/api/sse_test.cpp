// The event stream in process: the init frame, relayed frames, frames lost by a client whose
// queue is full, and the client unregistered once it has gone.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "api/sse.h"
#include "platform/http.h"
#include "state/state.h"
#include "support/stream_recorder.h"

using namespace zv;
using zv::test::countOf;
using zv::test::StreamRecorder;

namespace {

const std::string kInitIdle =
    "event: init\ndata: {\"crawling\":false,\"descDupes\":0,\"errors\":0,\"external\":0,"
    "\"internal\":0,\"titleDupes\":0}\n\n";

// One connected client: the handler runs on its own thread until the client leaves.
class Client {
 public:
  Client() {
    request_.method = "GET";
    request_.setTarget("/sse");
    thread_ = std::thread([this] { handleSSE(writer_, request_); });
  }
  ~Client() { leave(); }
  void leave() {
    request_.context->finish();
    writer_.releaseWrites();
    if (thread_.joinable()) thread_.join();
  }
  StreamRecorder& writer() { return writer_; }

 private:
  StreamRecorder writer_;
  http::Request request_;
  std::thread thread_;
};

std::string statusFrame(int n) {
  return "event: status\ndata: {\"crawling\":true,\"msg\":\"шаг " + std::to_string(n) + "\"}\n\n";
}

}  // namespace

TEST(EventStreamTest, InitFrameThenRelayedEventsAndUnregisterOnLeaving) {
  AppState& state = appState();
  ASSERT_EQ(state.sseClientCount(), 0u);
  {
    Client c;
    ASSERT_TRUE(c.writer().waitForText(kInitIdle));
    EXPECT_EQ(c.writer().body(), kInitIdle);
    EXPECT_EQ(c.writer().status(), 200);
    http::HeaderMap h = c.writer().headers();
    EXPECT_EQ(h.get("Content-Type"), "text/event-stream");
    EXPECT_EQ(h.get("Cache-Control"), "no-cache");
    EXPECT_EQ(h.get("Connection"), "keep-alive");
    EXPECT_FALSE(h.has("Access-Control-Allow-Origin"));
    EXPECT_EQ(state.sseClientCount(), 1u);

    state.broadcast("status", {{"msg", "шаг 1"}, {"crawling", true}});
    state.broadcast("done", {{"total", 3}, {"errors", 0}, {"titleDupes", 0}, {"descDupes", 0},
                             {"external", 1}});
    const std::string done =
        "event: done\ndata: {\"descDupes\":0,\"errors\":0,\"external\":1,\"titleDupes\":0,"
        "\"total\":3}\n\n";
    ASSERT_TRUE(c.writer().waitForText(done));
    EXPECT_EQ(c.writer().body(), kInitIdle + statusFrame(1) + done);
    c.leave();
    EXPECT_EQ(state.sseClientCount(), 0u);
  }
  // Publishing with nobody connected reaches no one and blocks nothing.
  state.broadcast("status", {{"msg", "никому"}, {"crawling", false}});
}

TEST(EventStreamTest, AClientThatReadsNothingLosesFramesBeyondItsQueue) {
  AppState& state = appState();
  Client slow;
  Client fast;
  ASSERT_TRUE(slow.writer().waitForText("event: init"));
  ASSERT_TRUE(fast.writer().waitForText("event: init"));
  slow.writer().holdWrites();

  state.broadcast("status", {{"msg", "шаг 1"}, {"crawling", true}});
  ASSERT_TRUE(slow.writer().waitWriteHeld());  // frame 1 taken, its write stuck
  ASSERT_TRUE(fast.writer().waitForText(statusFrame(1)));
  auto publish = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      state.broadcast("status", {{"msg", "шаг " + std::to_string(i)}, {"crawling", true}});
    }
  };
  // In batches that fit a queue, so that the reading client keeps every frame.
  publish(2, 129);
  ASSERT_TRUE(fast.writer().waitForText(statusFrame(129)));
  publish(130, 200);
  ASSERT_TRUE(fast.writer().waitForText(statusFrame(200)));
  slow.writer().releaseWrites();
  // 1 in the stuck write + 128 queued; frames 130..200 were lost for this client only.
  ASSERT_TRUE(slow.writer().waitForText(statusFrame(129)));
  std::string body = slow.writer().body();
  EXPECT_EQ(countOf(body, "event: status"), 129u);
  EXPECT_EQ(countOf(body, statusFrame(130)), 0u);
  EXPECT_EQ(countOf(fast.writer().body(), "event: status"), 200u);
  slow.leave();
  fast.leave();
  EXPECT_EQ(state.sseClientCount(), 0u);
}

TEST(EventStreamTest, AWriterThatCannotStreamGetsHeadersOnly) {
  http::BufferedWriter w;
  http::Request r;
  r.method = "GET";
  r.setTarget("/sse");
  handleSSE(w, r);
  EXPECT_EQ(w.body(), "");
  EXPECT_EQ(w.headers().get("Content-Type"), "text/event-stream");
  EXPECT_EQ(appState().sseClientCount(), 0u);
}

TEST(EventStreamTest, TheRouteTableServesOnlyTheExactPath) {
  http::Handler table = buildDesktopHandler();
  http::BufferedWriter w;
  http::Request r;
  r.method = "GET";
  r.setTarget("/sse/");
  table(w, r);
  EXPECT_EQ(w.headers().get("Content-Type"), "text/html; charset=utf-8");
}
