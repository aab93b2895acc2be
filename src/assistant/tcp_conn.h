#pragma once
// Plain TCP connections for the line-oriented protocols the assistant speaks: a dial with a
// time-out for opening the connection, and reads and writes that fail once the peer stays
// silent for the idle time-out or once an overall deadline has passed, so that no stuck or
// dripping server holds a caller for ever.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv::tcp {

class Conn {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  Conn(int fd, std::chrono::milliseconds idleTimeout) : fd_(fd), idle_(idleTimeout) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // From now on every read and write also fails ("i/o timeout") once the deadline has passed,
  // however steadily the peer sends; clearDeadline() lifts it.
  void setDeadline(TimePoint deadline) { deadline_ = deadline; }
  void clearDeadline() { deadline_ = TimePoint::max(); }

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
  // Waits until the connection is ready for events (POLLIN or POLLOUT), within the idle time-out
  // and the deadline; op names the operation in the error.
  Error waitReady(short events, const char* op) const;
  Result<size_t> recvSome(char* buf, size_t max);

  int fd_ = -1;
  std::chrono::milliseconds idle_;
  TimePoint deadline_ = TimePoint::max();
  std::string buffered_;  // bytes read past the last line
};

// Recognised by identity: the peer closed the connection before a whole line came.
const Error& errEndOfStream();

// Connects to host:port (a name or a numeric address), waiting at most connectTimeout for the
// connection; reads and writes on it fail after ioTimeout of silence.
Result<std::unique_ptr<Conn>> dial(const std::string& host, int port, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds ioTimeout);

}  // namespace zv::tcp
