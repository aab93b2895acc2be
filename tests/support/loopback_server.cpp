/*
 * Binds in the caller's thread, so the port is known and a failed bind throws before the listening
 * thread exists.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace zv::test {

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  // Makes stop() harmless before start() and when the destructor repeats it.
  if (thread_.joinable()) {
    server.stop();
    thread_.join();
  }
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zv::test
