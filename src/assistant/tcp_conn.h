#pragma once
// Plain TCP connections for the line-oriented protocols the assistant speaks: a dial with a
// time-out for opening the connection, and reads and writes that fail once the peer stays
// silent for the idle time-out, so that no stuck server holds a caller for ever.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv::tcp {

class Conn {
 public:
  explicit Conn(int fd) : fd_(fd) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Writes every byte; an error when the peer is gone or does not take them in time.
  Error writeAll(std::string_view data);
  // Reads up to max bytes; 0 bytes without error is the end of the stream.
  Result<size_t> read(char* buf, size_t max);
  // One line ended by LF (the CR LF or LF taken off); the end of the stream gives
  // errEndOfStream(), a line longer than maxLine bytes an error.
  Result<std::string> readLine(size_t maxLine);
  // Ends sending (the peer sees the end of the stream) and closes the connection.
  void close();
  // The numeric address of the peer ("127.0.0.1", "::1").
  std::string peerIP() const;

 private:
  int fd_ = -1;
  std::string buffered_;  // bytes read past the last line
};

// Recognised by identity: the peer closed the connection before a whole line came.
const Error& errEndOfStream();

// Connects to host:port (a name or a numeric address), waiting at most connectTimeout for the
// connection; reads and writes on it fail after ioTimeout of silence.
Result<std::unique_ptr<Conn>> dial(const std::string& host, int port, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds ioTimeout);

}  // namespace zv::tcp
