// The loopback harness as a black box: it prints its address first, serves the route table over
// HTTP, streams the event stream, and refuses requests for another host or from another origin.

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern char** environ;

namespace {

class Harness {
 public:
  Harness() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = std::string(ZV_BINARY_DIR) + "/bin/api_harness";
    char* argv[] = {bin.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    char line[256] = {};
    if (pid_ > 0 && out_ && fgets(line, sizeof line, out_)) firstLine_ = line;
    std::string prefix = "listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::stoi(firstLine_.substr(prefix.size()));
  }
  ~Harness() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  std::string self() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string firstLine_;
  int port_ = 0;
};

}  // namespace

TEST(HarnessTest, ServesTheRouteTableOnLoopbackOnly) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  EXPECT_EQ(h.firstLine(), "listening on " + h.self() + "\n");

  httplib::Client c("127.0.0.1", h.port());
  auto missing = c.Get("/api/no-such-route");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
  EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(missing->get_header_value("Access-Control-Allow-Origin"), "*");

  auto preflight = c.Options("/api/progress");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->body, "");

  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto posted = c.Post("/api/export/start", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 405);
  auto wrongMethod = c.Get("/api/export/start");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  EXPECT_EQ(wrongMethod->body, "{\"ok\":false,\"message\":\"method not allowed\"}\n");

  for (const char* host : {"localhost", "127.0.0.1", "127.0.0.1:1", "example.com"}) {
    auto r = c.Get("/api/progress", {{"Host", host}});
    ASSERT_TRUE(r) << host;
    EXPECT_EQ(r->status, 403) << host;
  }
  auto foreign = c.Post("/api/start", {{"Origin", "https://example.com"}}, "{}", "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_EQ(foreign->body, "403 forbidden\n");
  auto own = c.Get("/api/no-such-route", {{"Origin", "http://" + h.self()}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 404);
}

namespace {

size_t threadCount(int pid) {
  size_t n = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(HarnessTest, EventStreamStreamsAndEndsWhenTheClientLeaves) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  httplib::Client c("127.0.0.1", h.port());
  ASSERT_TRUE(c.Get("/api/progress"));
  size_t baseline = threadCount(h.pid());

  for (int round = 0; round < 3; ++round) {
    std::string got;
    httplib::Headers headers;
    auto r = c.Get("/sse", [&](const httplib::Response& res) {
      headers = res.headers;
      return res.status == 200;
    }, [&](const char* data, size_t len) {
      got.append(data, len);
      return got.find("\n\n") == std::string::npos;  // leave after the init event
    });
    EXPECT_EQ(got.rfind("event: init\ndata: {\"crawling\":false,", 0), 0u) << got;
    EXPECT_EQ(headers.find("Access-Control-Allow-Origin"), headers.end());
    auto ct = headers.find("Content-Type");
    ASSERT_NE(ct, headers.end());
    EXPECT_EQ(ct->second, "text/event-stream");
    c.stop();
  }
  // Every stream's own thread ends once its client has gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadCount(h.pid()) > baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(threadCount(h.pid()), baseline);
}
