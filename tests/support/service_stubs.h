#pragma once
// Loopback stand-ins of the outside services (PageSpeed, the text-uniqueness service,
// geolocation, RDAP) for tests: a recording HTTP stub that answers what the test scripts and
// can hold its answers until released, a server that drops every connection, and builders of
// the services' answer bodies.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace zv::test {

struct StubRequest {
  std::string method;
  std::string path;    // decoded path
  std::string target;  // path and query as sent
  std::string body;
  std::map<std::string, std::string> params;  // decoded query items (last value wins)
  std::map<std::string, std::string> headers;
};

struct StubAnswer {
  StubAnswer() = default;
  StubAnswer(int status, std::string body, std::string contentType = "application/json", std::string location = "")
      : status(status), body(std::move(body)), contentType(std::move(contentType)), location(std::move(location)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::string location;  // sets Location when not empty
};

// Every GET and POST is recorded and answered by `answer` (set before start()).
class ServiceStub {
 public:
  ServiceStub();
  ~ServiceStub();
  ServiceStub(const ServiceStub&) = delete;
  ServiceStub& operator=(const ServiceStub&) = delete;

  std::function<StubAnswer(const StubRequest&)> answer;

  void start();
  void stop();
  // "http://127.0.0.1:PORT"
  std::string base() const;

  std::vector<StubRequest> requests() const;
  size_t count() const;
  // Answers wait (after being recorded) until release(); waitForRequests blocks until at
  // least n requests have arrived or the time is up.
  void hold();
  void release();
  bool waitForRequests(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  LoopbackServer server_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<StubRequest> requests_;
  bool held_ = false;
};

// Accepts connections on 127.0.0.1 and closes each at once without a byte: every request to
// it fails in transport.
class DroppingServer {
 public:
  DroppingServer() = default;
  ~DroppingServer();
  DroppingServer(const DroppingServer&) = delete;
  DroppingServer& operator=(const DroppingServer&) = delete;
  void start();
  void stop();
  std::string base() const;
  int connections() const;

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
};

// Body of a successful PageSpeed answer: the four category scores (nullopt: the score is
// null) and the six metric texts, plus a screenshot when not empty.
struct PageSpeedScores {
  PageSpeedScores() = default;
  // Only the performance score.
  PageSpeedScores(double performanceScore) : performance(performanceScore) {}  // NOLINT: implicit on purpose

  std::optional<double> performance, accessibility, seo, bestPractices;
  std::string lcp = "1.2 s", fcp = "0.8 s", cls = "0.01", tbt = "30 ms", ttfb = "Root document took 120 ms",
              si = "1.5 s";
  std::string screenshot;
};
std::string pageSpeedBody(const PageSpeedScores& s);
// {"error":{"code":status,"message":message}}
std::string serviceErrorBody(int status, const std::string& message);

// Body of a geolocation answer.
std::string geolocationBody(const std::string& status, const std::string& country, const std::string& city,
                            const std::string& isp, const std::string& org, const std::string& query);

// Body of an RDAP domain answer with the (action, date) events in order.
std::string rdapBody(const std::vector<std::pair<std::string, std::string>>& events);

}  // namespace zv::test
