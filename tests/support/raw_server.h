#pragma once
// A loopback TCP server that answers every connection with fixed bytes, for answers no HTTP
// server library would send: cut inside the header block, oversized headers and the like.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace zv::test {

class RawServer {
 public:
  // Each connection: the request head is read, `answer` is written, the connection is closed.
  explicit RawServer(std::string answer);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // The bytes written to the connections accepted from now on.
  void setAnswer(std::string answer);
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string& path = "/") const;
  int connections() const { return connections_.load(); }
  // The head of the last request read.
  std::string lastRequest() const;

 private:
  void serve();
  std::string answer_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::string lastRequest_;
  std::thread thread_;
};

}  // namespace zv::test
