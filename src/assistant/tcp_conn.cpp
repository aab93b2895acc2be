/*
 * Opens TCP connections and moves bytes over them with every wait done in poll, so that time
 * limits hold. dial resolves the host and hands each address to connectOne until one connects,
 * then wraps the descriptor in a Conn that owns it. Reads and writes go through waitReady before
 * each non-blocking recv or send. Bytes received beyond a line stay in buffered_, which readLine
 * and read both drain before they touch the socket, so the two can be mixed.
 */
#include "assistant/tcp_conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv::tcp {

namespace {

Error sysError(const std::string& what, int err) { return Error::New(what + ": " + std::strerror(err)); }

// One connection attempt to one resolved address, bounded by the deadline.
int connectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline, int& err) {
  // SOCK_CLOEXEC keeps the descriptor out of programs this process later executes.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // The old flags are kept to restore blocking mode after the connect; until then non-blocking
  // mode lets poll and the deadline bound the wait instead of the kernel.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      ::close(fd);
      return -1;
    }
    for (;;) {
      // Recomputed on each pass, so an interrupted poll does not extend the wait. The check below
      // also matters because poll takes a negative time-out as no limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        err = ETIMEDOUT;
        ::close(fd);
        return -1;
      }
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n == 0 ? ETIMEDOUT : errno;
        ::close(fd);
        return -1;
      }
      // Writable only means that the attempt has finished; SO_ERROR tells whether it succeeded.
      int soErr = 0;
      socklen_t len = sizeof soErr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
      if (soErr != 0) {
        err = soErr;
        ::close(fd);
        return -1;
      }
      break;
    }
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

const Error& errEndOfStream() {
  static const Error e = Error::New("unexpected end of stream");
  return e;
}

Conn::~Conn() { close(); }

void Conn::close() {
  // The guard and the -1 make a second call do nothing, which the destructor relies on after an
  // explicit close().
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
  }
}

Error Conn::waitReady(short events, const char* op) const {
  for (;;) {
    auto wait = idle_;
    if (deadline_ != TimePoint::max()) {
      // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired. With 30 s idle
      // and 1200.4 ms left the wait is 1201 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Error::New(std::string(op) + ": i/o timeout");
      wait = std::min(wait, left);
    }
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError(op, errno);
    // The idle time-out or the deadline: either way the peer took too long.
    if (n == 0) return Error::New(std::string(op) + ": i/o timeout");
    return {};
  }
}

// Each partial send starts a fresh idle wait, so only the deadline bounds the whole write. After
// an error, part of the data may already have gone out.
Error Conn::writeAll(std::string_view data) {
  if (fd_ < 0) return Error::New("write on a closed connection");
  while (!data.empty()) {
    if (Error e = waitReady(POLLOUT, "write")) return e;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE; MSG_DONTWAIT stops a
    // large send from blocking past the limits on this blocking socket.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return sysError("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> Conn::recvSome(char* buf, size_t max) {
  for (;;) {
    if (Error e = waitReady(POLLIN, "read")) return e;
    // Readiness can be gone by the time recv runs; MSG_DONTWAIT then sends the loop back to the
    // bounded wait.
    const ssize_t n = ::recv(fd_, buf, max, MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return sysError("read", errno);
  }
}

Result<size_t> Conn::read(char* buf, size_t max) {
  if (fd_ < 0) return Error::New("read on a closed connection");
  // Buffered bytes are returned without waiting for more: with 7 buffered and max 100 the result
  // is 7.
  if (!buffered_.empty()) {
    const size_t n = std::min(max, buffered_.size());
    std::memcpy(buf, buffered_.data(), n);
    buffered_.erase(0, n);
    return n;
  }
  return recvSome(buf, max);
}

Result<std::string> Conn::readLine(size_t maxLine) {
  for (;;) {
    const size_t lf = buffered_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffered_.substr(0, lf);
      buffered_.erase(0, lf + 1);
      // For "ab", CR, LF, "cd" the line is "ab" and "cd" stays buffered for the next call.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > maxLine) return Error::New("line too long");
      return line;
    }
    // The extra byte leaves room for a CR whose LF has not come yet: with maxLine 5, "hello" plus
    // CR is 6 bytes and may still be a valid line, while 7 bytes cannot be.
    if (buffered_.size() > maxLine + 1) return Error::New("line too long");
    char chunk[4096];
    // Checked only when no whole line is buffered, so lines already received can still be taken
    // after close().
    if (fd_ < 0) return Error::New("read on a closed connection");
    Result<size_t> n = recvSome(chunk, sizeof chunk);
    if (!n.ok()) return n.err;
    if (n.value == 0) {
      // Only an empty buffer gives the end-of-stream error; leftover bytes without an LF are
      // returned as a last line.
      if (buffered_.empty()) return errEndOfStream();
      std::string line = std::move(buffered_);
      buffered_.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > maxLine) return Error::New("line too long");
      return line;
    }
    buffered_.append(chunk, n.value);
  }
}

std::string Conn::peerIP() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // A closed or disconnected socket gives an empty string, not an error.
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
  } else if (ss.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
  }
  return text;
}

Result<std::unique_ptr<Conn>> dial(const std::string& host, int port, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds ioTimeout) {
  // Used in error texts only; the brackets keep a colon address apart from the port, as in
  // "[::1]:21".
  const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                              std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    return Error::New("dial tcp " + address + ": lookup " + host + ": " + ::gai_strerror(rc));
  }
  // The clock starts after the name lookup, and all addresses share this one budget.
  const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
  int fd = -1;
  int err = 0;
  // The first address that connects wins; if none does, err holds the failure of the last one
  // tried.
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) fd = connectOne(ai, deadline, err);
  ::freeaddrinfo(res);
  if (fd < 0) {
    return Error::New("dial tcp " + address + ": " + (err == ETIMEDOUT ? std::string("i/o timeout") : std::strerror(err)));
  }
  return std::make_unique<Conn>(fd, ioTimeout);
}

}  // namespace zv::tcp
