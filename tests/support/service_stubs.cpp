/*
 * Provides two fake services and the JSON bodies they can answer with. ServiceStub records each
 * GET or POST, waits while the test holds answers back, and then asks the test's answer function
 * what to send. DroppingServer accepts connections and closes them unanswered, to produce
 * transport errors. The body builders are independent of both and just return text.
 */
#include "support/service_stubs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/json.h"

namespace zv::test {

ServiceStub::ServiceStub() {
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    StubRequest r;
    r.method = in.method;
    r.path = in.path;
    r.target = in.target;
    r.body = in.body;
    // The library allows repeated names but the plain map doesn't: for ?a=1&a=2 the later value
    // overwrites the earlier.
    for (const auto& [k, v] : in.params) r.params[k] = v;
    for (const auto& [k, v] : in.headers) r.headers[k] = v;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Recording before the wait lets a test see through waitForRequests that a request has
      // arrived while its answer is still held.
      requests_.push_back(r);
      cv_.notify_all();
      // The wait gives up the mutex, so the test can still read the requests and call release()
      // meanwhile.
      cv_.wait(lock, [&] { return !held_; });
    }
    // Runs after the lock's scope, so the answer function may call requests() or count() without a
    // deadlock. With no function set the answer is 404.
    StubAnswer a = answer ? answer(r) : StubAnswer{404, "{}"};
    out.status = a.status;
    if (!a.location.empty()) out.set_header("Location", a.location);
    out.set_content(a.body, a.contentType);
  };
  server_.server.Get(R"(/.*)", handle);
  server_.server.Post(R"(/.*)", handle);
}

ServiceStub::~ServiceStub() {
  release();
  stop();
}

void ServiceStub::start() { server_.start(); }

void ServiceStub::stop() {
  // Handlers must be let go first: the server's stop waits for its thread, which can't finish
  // while a request is held.
  release();
  server_.stop();
}

std::string ServiceStub::base() const { return server_.url(""); }

std::vector<StubRequest> ServiceStub::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t ServiceStub::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

void ServiceStub::hold() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = true;
}

void ServiceStub::release() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = false;
  // One condition variable serves both held handlers and waitForRequests, so all waiters are woken
  // and each checks its own condition.
  cv_.notify_all();
}

bool ServiceStub::waitForRequests(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Counts every request since construction, not just those after this call.
  return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

DroppingServer::~DroppingServer() { stop(); }

void DroppingServer::start() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("dropping server: socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 16) != 0)
    throw std::runtime_error("dropping server: bind");
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // Waking every 50 ms lets the thread see stopping_ without needing a connection.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      close(c);
    }
  });
}

void DroppingServer::stop() {
  stopping_ = true;
  // The thread must end before its listening descriptor is closed, or it could poll a number
  // already reused.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  // Marks the descriptor as closed, so the destructor's stop() after an explicit one doesn't close
  // it twice.
  fd_ = -1;
}

std::string DroppingServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

int DroppingServer::connections() const { return connections_.load(); }

std::string pageSpeedBody(const PageSpeedScores& s) {
  // An absent score becomes JSON null, which keeps it distinct from a real score of 0.
  auto score = [](const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  nlohmann::json audits = {
      {"largest-contentful-paint", {{"displayValue", s.lcp}}},
      {"first-contentful-paint", {{"displayValue", s.fcp}}},
      {"cumulative-layout-shift", {{"displayValue", s.cls}}},
      {"total-blocking-time", {{"displayValue", s.tbt}}},
      {"server-response-time", {{"displayValue", s.ttfb}}},
      {"speed-index", {{"displayValue", s.si}}},
  };
  // Without a screenshot the key is left out altogether, rather than sent with an empty value.
  if (!s.screenshot.empty()) audits["final-screenshot"] = {{"details", {{"data", s.screenshot}}}};
  nlohmann::json doc = {{"lighthouseResult",
                         {{"categories",
                           {{"performance", {{"score", score(s.performance)}}},
                            {"accessibility", {{"score", score(s.accessibility)}}},
                            {"seo", {{"score", score(s.seo)}}},
                            {"best-practices", {{"score", score(s.bestPractices)}}}}},
                          {"audits", audits}}}};
  return json::toJSON(doc);
}

std::string serviceErrorBody(int status, const std::string& message) {
  // The status goes into the body only; the HTTP status is set separately in the StubAnswer.
  return json::toJSON(nlohmann::json{{"error", {{"code", status}, {"message", message}}}});
}

std::string geolocationBody(const std::string& status, const std::string& country, const std::string& city,
                            const std::string& isp, const std::string& org, const std::string& query) {
  return json::toJSON(nlohmann::json{{"status", status}, {"country", country}, {"city", city},
                                      {"isp", isp},       {"org", org},         {"query", query}});
}

std::string rdapBody(const std::vector<std::pair<std::string, std::string>>& events) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [action, date] : events) list.push_back({{"eventAction", action}, {"eventDate", date}});
  return json::toJSON(nlohmann::json{{"objectClassName", "domain"}, {"events", list}});
}

}  // namespace zv::test
