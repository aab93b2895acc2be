#pragma once
// The harness's front door: a connection gets a thread of its own only once its whole request
// head has arrived. Until then one thread watches every waiting connection (epoll, the bytes
// only peeked at), ends one whose head does not come whole within the head time limit however
// it trickles in, and, when too many wait, ends the one that has waited longest, so that
// clients that send their heads a byte at a time never hold the threads that new requests need.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv::harness {

// A connection's socket as the HTTP library reads and writes it: buffered reads that each wait
// at most the read time-out, writes that wait at most the write time-out.
class SocketStream : public httplib::Stream {
 public:
  SocketStream(int fd, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
      : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return start_ < end_ || waitFor(POLLIN, readTimeout_); }
  // Writable, and the peer still there: a client that has gone ends a streamed answer.
  bool is_writable() const override { return waitFor(POLLOUT, writeTimeout_) && peerAlive(); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!waitFor(POLLIN, readTimeout_)) return -1;
      ssize_t n;
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_ + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Bytes of a next request already read from the socket.
  bool holdsBytes() const { return start_ < end_; }

 private:
  // False once the peer has closed its side or the connection failed (its pending bytes, if
  // any, are only peeked at).
  bool peerAlive() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    char b;
    const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
  }

  bool waitFor(short events, std::chrono::milliseconds timeout) const {
    pollfd p{fd_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }

  using NameFn = int (*)(int, sockaddr*, socklen_t*);
  void address(NameFn fn, std::string& ip, int& port) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ip.clear();
    port = 0;
    if (fn(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  int fd_;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
  char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
};

struct HeadGateLimits {
  std::chrono::milliseconds head{5000};       // the whole head, from its first byte on
  std::chrono::milliseconds firstByte{2000};  // a new or kept-alive connection's first byte
  size_t maxWaiting = 1024;                   // connections waiting for their heads
  size_t maxHeadBytes = 64 * 1024;            // a longer head goes on to be refused as such
};

class HeadGate {
 public:
  // ready(fd) runs on the accept or the gate's thread and must not block: it hands the
  // connection to a serving thread.
  HeadGate(HeadGateLimits limits, std::function<void(int)> ready) : limits_(limits), ready_(std::move(ready)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { run(); });
  }

  ~HeadGate() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wakeUp();
    thread_.join();
    for (const auto& [fd, w] : waiting_) closeConnection(fd);
    ::close(wake_);
    ::close(epoll_);
  }

  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // A connection whose next request head is to come (a new one or one kept alive).
  void admit(int fd) {
    std::vector<int> evicted;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const auto now = std::chrono::steady_clock::now();
      waiting_[fd] = Waiting{now + limits_.firstByte, false, arrivals_++};
      order_.push_back({waiting_[fd].arrival, fd});
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
      ev.data.fd = fd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
      // Room for the newcomer: the connection that has waited longest goes.
      while (waiting_.size() > limits_.maxWaiting && !order_.empty()) {
        auto [arrival, old] = order_.front();
        order_.pop_front();
        auto it = waiting_.find(old);
        if (it == waiting_.end() || it->second.arrival != arrival) continue;
        forget(old);
        evicted.push_back(old);
      }
      // Bytes that came before the registration raise no edge: the gate looks at them now.
      pendingChecks_.push_back(fd);
    }
    for (int old : evicted) closeConnection(old);
    wakeUp();
  }

 private:
  struct Waiting {
    std::chrono::steady_clock::time_point deadline;
    bool started = false;  // its first byte came: the deadline is the whole head's
    uint64_t arrival = 0;
  };

  enum class Head { Partial, Complete, Gone };

  void wakeUp() {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // Called with mu_ held.
  void forget(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(fd);
  }

  static void closeConnection(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // Runs on the gate's thread only.
  Head peek(int fd, size_t& bytes) {
    std::vector<char>& buf = peekBuffer_;
    buf.resize(limits_.maxHeadBytes);
    ssize_t n;
    do {
      n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return Head::Gone;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Head::Partial : Head::Gone;
    bytes = static_cast<size_t>(n);
    const std::string_view seen(buf.data(), bytes);
    if (seen.find("\r\n\r\n") != std::string_view::npos || seen.find("\n\n") != std::string_view::npos ||
        bytes >= limits_.maxHeadBytes) {
      return Head::Complete;
    }
    return Head::Partial;
  }

  // Looks at the bytes of one waiting connection: hands it on, ends it, or lets it wait on.
  void check(int fd, std::vector<int>& ready, std::vector<int>& gone) {
    size_t bytes = 0;
    const Head h = peek(fd, bytes);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    if (h == Head::Complete || h == Head::Gone) {
      forget(fd);
      (h == Head::Complete ? ready : gone).push_back(fd);
      return;
    }
    if (bytes > 0 && !it->second.started) {
      it->second.started = true;
      it->second.deadline = std::chrono::steady_clock::now() + limits_.head;
    }
  }

  void run() {
    std::vector<epoll_event> events(256);
    for (;;) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      std::vector<int> toCheck;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return;
        toCheck.swap(pendingChecks_);
      }
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake_) {
          uint64_t v;
          (void)!::read(wake_, &v, sizeof v);
        } else {
          toCheck.push_back(events[i].data.fd);
        }
      }
      std::vector<int> ready, gone;
      for (int fd : toCheck) check(fd, ready, gone);
      {
        std::lock_guard<std::mutex> lock(mu_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
          if (it->second.deadline <= now) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
            gone.push_back(it->first);
            it = waiting_.erase(it);
          } else {
            ++it;
          }
        }
        // The arrival order keeps only what still waits.
        while (!order_.empty()) {
          auto w = waiting_.find(order_.front().second);
          if (w != waiting_.end() && w->second.arrival == order_.front().first) break;
          order_.pop_front();
        }
      }
      for (int fd : gone) closeConnection(fd);
      for (int fd : ready) ready_(fd);
    }
  }

  const HeadGateLimits limits_;
  const std::function<void(int)> ready_;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mu_;
  bool stop_ = false;
  std::map<int, Waiting> waiting_;
  std::deque<std::pair<uint64_t, int>> order_;  // arrival number and connection, oldest first
  std::vector<int> pendingChecks_;
  uint64_t arrivals_ = 0;
  std::vector<char> peekBuffer_;
  std::thread thread_;
};

// The HTTP server behind the gate: accepted connections wait in the gate, and each one whose
// head is complete is served on one of the connection threads; after an answer a kept-alive
// connection goes back to the gate for its next head.
class GatedServer : public httplib::Server {
 public:
  GatedServer(HeadGateLimits limits, std::unique_ptr<httplib::TaskQueue> threads)
      : threads_(std::move(threads)), gate_(limits, [this](int fd) { threads_->enqueue([this, fd] { serve(fd); }); }) {
    // The accept loop only hands each connection to the gate.
    new_task_queue = [] { return new InlineQueue; };
  }

  ~GatedServer() override { threads_->shutdown(); }

 private:
  struct InlineQueue : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };

  bool process_and_close_socket(socket_t sock) override {
    gate_.admit(sock);
    return true;
  }

  void serve(int fd) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto readTimeout = duration_cast<milliseconds>(std::chrono::seconds(read_timeout_sec_) +
                                                         std::chrono::microseconds(read_timeout_usec_));
    const auto writeTimeout = duration_cast<milliseconds>(std::chrono::seconds(write_timeout_sec_) +
                                                          std::chrono::microseconds(write_timeout_usec_));
    SocketStream strm(fd, readTimeout, writeTimeout);
    for (size_t count = 1;; ++count) {
      bool closed = false;
      const bool last = count >= keep_alive_max_count_ || !is_running();
      const bool ok = process_request(strm, last, closed, [](httplib::Request&) {});
      if (!ok || closed || last) break;
      // Bytes of a pipelined next request are already in this stream's buffer.
      if (strm.holdsBytes()) continue;
      gate_.admit(fd);
      return;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  std::unique_ptr<httplib::TaskQueue> threads_;
  HeadGate gate_;
};

}  // namespace zv::harness
