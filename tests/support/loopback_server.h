#pragma once
// A cpp-httplib fixture web site on 127.0.0.1 with a free port, started by the test itself
// and stopped when the object goes away.

#include <httplib.h>

#include <string>
#include <thread>

namespace zv::test {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers on server before start().
  httplib::Server server;

  // Binds a free port on 127.0.0.1 and serves in the background; waits until it is ready.
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string& path = "/") const;

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zv::test
