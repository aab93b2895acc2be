// The loopback harness as a black box: it prints its address first, serves the route table over
// HTTP, streams the event stream, and refuses requests for another host or from another origin.

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// A raw client connection to the harness.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendText(int fd, const std::string& text) { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// What arrives on the connection within `wait` (until the peer closes or `want` bytes came).
std::string receive(int fd, std::chrono::milliseconds wait, size_t want = 1 << 20) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + wait;
  char buf[4096];
  while (out.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// GET /api/progress on a fresh client that gives up after `limit`.
bool progressAnswers(int port, std::chrono::seconds limit) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(limit);
  c.set_read_timeout(limit);
  auto r = c.Get("/api/progress");
  return r && r->status == 200;
}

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
  // Every stream's own thread ends once its client has gone (and so does the thread of the
  // first request's connection, which the baseline still counted).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadCount(h.pid()) > baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(threadCount(h.pid()), baseline);
}

TEST(HarnessTest, OpenEventStreamsNeverStarveOtherRequests) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  const std::string head = "GET /sse HTTP/1.1\r\nHost: " + h.self() + "\r\n\r\n";
  // 100 streams whose clients never read.
  std::vector<int> streams;
  for (int i = 0; i < 100; ++i) {
    int fd = connectTo(h.port());
    ASSERT_GE(fd, 0);
    sendText(fd, head);
    streams.push_back(fd);
  }
  EXPECT_TRUE(progressAnswers(h.port(), std::chrono::seconds(2)));

  // Up to the bound more streams are served; beyond it they are refused at once.
  int served = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    int fd = connectTo(h.port());
    ASSERT_GE(fd, 0);
    sendText(fd, head);
    std::string got = receive(fd, std::chrono::seconds(5), 12);
    if (got.rfind("HTTP/1.1 200", 0) == 0) served++;
    if (got.rfind("HTTP/1.1 503", 0) == 0) refused++;
    streams.push_back(fd);
  }
  EXPECT_EQ(served, 256 - 100);
  EXPECT_EQ(refused, 300 - 256);
  EXPECT_TRUE(progressAnswers(h.port(), std::chrono::seconds(2)));
  for (int fd : streams) close(fd);
}

TEST(HarnessTest, HalfSentRequestsTimeOutAndDelayNoOne) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    int fd = connectTo(h.port());
    ASSERT_GE(fd, 0);
    sendText(fd, "GET /api/progress HTTP/1.1\r\nHost: " + h.self() + "\r\nX-Half: ");
    slow.push_back(fd);
  }
  // A normal request is answered while they wait, well within the head time-out.
  EXPECT_TRUE(progressAnswers(h.port(), std::chrono::seconds(2)));
  // The half-sent ones are closed once their head has stalled for the time-out (a few seconds).
  int closed = 0;
  for (int fd : slow) {
    receive(fd, std::chrono::seconds(8));
    char b;
    closed += recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    close(fd);
  }
  EXPECT_EQ(closed, 100);
}

TEST(HarnessTest, OversizedRequestBodiesAreRefused) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  httplib::Client c("127.0.0.1", h.port());
  auto big = c.Post("/api/logs", std::string((32u << 20) + 1, 'x'), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->body, "request body too large\n");
  EXPECT_EQ(big->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // A large body under the bound still reaches the route.
  auto fits = c.Post("/api/logs", std::string(1u << 20, ' ') + "{}", "application/json");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_TRUE(progressAnswers(h.port(), std::chrono::seconds(2)));
}

// 600 clients that each send one more byte of their request head every 1.5 s never starve the
// harness: a new request is answered within a second all along, and every trickling head is
// ended once it has taken longer than the head time limit, however steadily it drips.
TEST(HarnessTest, TricklingHeadsNeverStarveNewRequests) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  const std::string head = "GET /api/progress HTTP/1.1\r\nHost: " + h.self() + "\r\nX-Trickle: " + std::string(200, 'a');
  std::vector<int> trickling;
  for (int i = 0; i < 600; ++i) {
    int fd = connectTo(h.port());
    ASSERT_GE(fd, 0) << i;
    trickling.push_back(fd);
  }
  std::vector<bool> ended(trickling.size(), false);
  const auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  int slowAnswers = 0, rounds = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
    for (size_t i = 0; i < trickling.size(); ++i) {
      if (ended[i]) continue;
      if (send(trickling[i], head.data() + sent, 1, MSG_NOSIGNAL) != 1) ended[i] = true;
    }
    ++sent;
    const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < pause) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = progressAnswers(h.port(), std::chrono::seconds(3));
      const auto took = std::chrono::steady_clock::now() - t0;
      EXPECT_TRUE(ok);
      if (took > std::chrono::seconds(1)) ++slowAnswers;
      ++rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  EXPECT_GT(rounds, 20);
  EXPECT_EQ(slowAnswers, 0) << "of " << rounds;
  // Within 12 s every trickler is closed (its first byte came at once, its head would need far
  // longer than the limit).
  int closed = 0;
  for (size_t i = 0; i < trickling.size(); ++i) {
    char b;
    const ssize_t n = recv(trickling[i], &b, 1, MSG_DONTWAIT);
    closed += ended[i] || n == 0 || (n < 0 && errno == ECONNRESET);
    close(trickling[i]);
  }
  EXPECT_EQ(closed, 600);
}

// Requests that a page of another site makes a browser send without an Origin header (an image,
// a link, a form) carry Sec-Fetch-Site: cross-site and are refused like a foreign Origin.
TEST(HarnessTest, CrossSiteRequestsAreRefused) {
  Harness h;
  ASSERT_GT(h.port(), 0) << h.firstLine();
  httplib::Client c("127.0.0.1", h.port());
  for (const char* target : {"/api/start", "/api/open/url?url=http%3A%2F%2F127.0.0.1%3A9%2F", "/api/progress"}) {
    SCOPED_TRACE(target);
    auto r = c.Get(target, {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body, "403 forbidden\n");
  }
  for (const char* site : {"same-origin", "none", "same-site"}) {
    SCOPED_TRACE(site);
    auto r = c.Get("/api/progress", {{"Sec-Fetch-Site", site}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
}
