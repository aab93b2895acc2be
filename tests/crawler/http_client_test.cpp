#include "crawler/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "crawler/crawl_pacer.h"
#include "support/loopback_server.h"

using namespace std::chrono_literals;
using zv::test::LoopbackServer;

namespace {

zv::HTTPRequest get(const std::string& url) {
  zv::HTTPRequest r;
  r.url = url;
  return r;
}

void chain(LoopbackServer& s, std::atomic<int>& hits) {
  // /r/N redirects to /r/N+1 up to /r/6, which answers 200.
  s.server.Get(R"(/r/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    hits++;
    int n = std::stoi(req.matches[1]);
    if (n >= 6) {
      res.set_content("end", "text/plain");
      return;
    }
    res.status = 302;
    res.set_header("Location", "/r/" + std::to_string(n + 1));
  });
}

}  // namespace

TEST(HTTPClient, RedirectPolicies) {
  LoopbackServer s;
  std::atomic<int> hits{0};
  chain(s, hits);
  s.start();

  // Not following: the first 3xx answer with its Location.
  auto r = zv::buildClient(2).send(get(s.url("/r/0")));
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.status, 302);
  EXPECT_EQ(r.value.header("location"), "/r/1");
  EXPECT_EQ(hits.load(), 1);

  // Following a chain of six redirects: four are followed, the fifth answer comes back.
  hits = 0;
  r = zv::buildFollowClient(2).send(get(s.url("/r/0")));
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.status, 302);
  EXPECT_EQ(r.value.url, s.url("/r/4"));
  EXPECT_EQ(r.value.header("Location"), "/r/5");
  EXPECT_EQ(hits.load(), 5);

  // A shorter chain ends at its final answer.
  hits = 0;
  r = zv::buildFollowClient(2).send(get(s.url("/r/3")));
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.status, 200);
  EXPECT_EQ(r.value.body, "end");
  EXPECT_EQ(hits.load(), 4);
}

TEST(HTTPClient, OnlyHTTPAndHTTPS) {
  auto r = zv::buildClient(1).send(get("ftp://127.0.0.1/x"));
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find("unsupported protocol scheme"), std::string::npos) << r.err.text();

  LoopbackServer s;
  s.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "file:///etc/passwd");
  });
  s.start();
  r = zv::buildFollowClient(1).send(get(s.url("/")));
  // Not followed to another scheme: either the answer itself or an error, never the file.
  if (!r.err) {
    EXPECT_EQ(r.value.status, 301);
  }
}

TEST(HTTPClient, NoProxyFromTheEnvironment) {
  LoopbackServer s;
  s.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  s.start();
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  auto r = zv::buildClient(1).send(get(s.url("/")));
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("ALL_PROXY");
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.body, "direct");
}

TEST(HTTPClient, ReusesConnectionsAndHonoursBodyRules) {
  LoopbackServer s;
  std::mutex mu;
  std::set<int> ports;
  s.server.Get("/big", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lk(mu);
      ports.insert(req.remote_port);
    }
    res.set_content(std::string(1000, 'x'), "text/html");
  });
  s.start();
  auto c = zv::buildClient(4);
  for (int i = 0; i < 3; ++i) {
    auto r = c.send(get(s.url("/big")));
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.body.size(), 1000u);
    EXPECT_EQ(r.value.contentLength, 1000);
    EXPECT_TRUE(r.value.bodyRead);
  }
  EXPECT_EQ(ports.size(), 1u) << "connections are reused between requests of one client";

  auto req = get(s.url("/big"));
  req.bodyLimit = 10;
  auto r = c.send(req);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.body, std::string(10, 'x'));
  EXPECT_TRUE(r.value.bodyLimitHit);

  req = get(s.url("/big"));
  req.wantBody = [](const zv::HTTPResponse& h) { return h.header("Content-Type").find("json") != std::string::npos; };
  r = c.send(req);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.status, 200);
  EXPECT_FALSE(r.value.bodyRead);
  EXPECT_TRUE(r.value.body.empty());
}

TEST(HTTPClient, RequestHeadersAsSet) {
  LoopbackServer s;
  std::string accept, custom, ua;
  s.server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    accept = req.get_header_value("Accept");
    custom = req.get_header_value("X-Test");
    ua = req.get_header_value("User-Agent");
    res.set_content("ok", "text/plain");
  });
  s.start();
  auto req = get(s.url("/"));
  req.setHeader("x-test", "1");
  req.setHeader("X-TEST", "2");  // same canonical name: replaces
  auto r = zv::buildClient(1).send(req);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(custom, "2");
  EXPECT_EQ(accept, "") << "no Accept unless the caller sets one";
  EXPECT_EQ(ua, "");

  req = get(s.url("/"));
  req.setHeader("X-Bad", "a\r\nInjected: yes");
  r = zv::buildClient(1).send(req);
  EXPECT_TRUE(r.err);
}

TEST(HTTPClient, CanonicalHeaderKey) {
  EXPECT_EQ(zv::canonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(zv::canonicalHeaderKey("X-ROBOTS-TAG"), "X-Robots-Tag");
  EXPECT_EQ(zv::canonicalHeaderKey("accept"), "Accept");
  EXPECT_EQ(zv::canonicalHeaderKey("bad name"), "bad name");
}

TEST(StopAwareTransport, RequestAfterStopSendsNothing) {
  LoopbackServer s;
  std::atomic<int> hits{0};
  s.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    hits++;
    res.set_content("x", "text/plain");
  });
  s.start();
  auto stop = std::make_shared<zv::StopSignal>();
  stop->close();
  auto c = zv::buildClient(1);
  c.stop = stop;
  auto r = c.send(get(s.url("/")));
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err.is(zv::errRequestCanceled()));
  EXPECT_EQ(hits.load(), 0);
}

TEST(StopAwareTransport, StopCancelsSlowDownloadHalfASecondLater) {
  LoopbackServer s;
  auto slow = [](int totalMs) {
    return [totalMs](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [totalMs](size_t offset, httplib::DataSink& sink) {
        if (offset >= static_cast<size_t>(totalMs / 50)) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(50ms);
        sink.write("x", 1);
        return true;
      });
    };
  };
  s.server.Get("/slow", slow(10000));
  s.server.Get("/quick", slow(300));
  s.start();

  auto stop = std::make_shared<zv::StopSignal>();
  auto c = zv::buildClient(2);
  c.stop = stop;
  c.settings.timeout = 60s;
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stoppedAt = std::chrono::steady_clock::now();
    stop->close();
  });
  auto r = c.send(get(s.url("/slow")));
  auto ended = std::chrono::steady_clock::now();
  stopper.join();
  ASSERT_FALSE(r.err) << "the answer arrived before the stop";
  ASSERT_TRUE(r.value.bodyErr);
  EXPECT_TRUE(r.value.bodyErr.is(zv::errRequestCanceled()));
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stoppedAt).count();
  EXPECT_GE(after, 450);
  EXPECT_LT(after, 2000);

  // A download that ends within the 500 ms after a stop completes normally.
  auto stop2 = std::make_shared<zv::StopSignal>();
  c.stop = stop2;
  std::thread stopper2([&] {
    std::this_thread::sleep_for(50ms);
    stop2->close();
  });
  r = c.send(get(s.url("/quick")));
  stopper2.join();
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_FALSE(r.value.bodyErr) << r.value.bodyErr.text();
  EXPECT_EQ(r.value.body, std::string(6, 'x'));
}

TEST(CrawlPacer, SpacesStartsAcrossAllWorkers) {
  zv::CrawlPacer pacer(100ms);
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> starts;
  std::vector<std::thread> workers;
  for (int i = 0; i < 6; ++i)
    workers.emplace_back([&] {
      ASSERT_TRUE(pacer.Wait(nullptr));
      std::lock_guard<std::mutex> lk(mu);
      starts.push_back(std::chrono::steady_clock::now());
    });
  for (auto& w : workers) w.join();
  std::sort(starts.begin(), starts.end());
  // Slot i begins i delays after the first; scheduling may only make a start later.
  for (size_t i = 1; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - starts[0], i * 100ms - 2ms) << "start " << i;
}

TEST(CrawlPacer, NoDelayAndStop) {
  auto stop = std::make_shared<zv::StopSignal>();
  zv::CrawlPacer none(0ms);
  EXPECT_TRUE(none.Wait(stop));
  EXPECT_TRUE(zv::pacerWait(nullptr, stop));

  zv::CrawlPacer pacer(10s);
  EXPECT_TRUE(pacer.Wait(stop));  // the first slot is now
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop->close();
  });
  EXPECT_FALSE(pacer.Wait(stop));  // the second slot is 10 s away: the stop ends the wait
  stopper.join();
  EXPECT_FALSE(none.Wait(stop));
  EXPECT_FALSE(zv::pacerWait(nullptr, stop));
}
