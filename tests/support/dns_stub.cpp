/*
 * Answers DNS questions over loopback UDP from a table that tests fill. start() binds a socket,
 * learns the port the kernel chose and runs serve() on a thread; serve() hands each datagram of at
 * least 12 bytes to answer(), which parses the question, looks the name up and builds the reply.
 * Table keys and lookups both pass through lower(), so spelling differences do not matter. The
 * table and the per-name counts are shared with test threads under mu_, while the stop flag and
 * the total are atomic.
 */
#include "support/dns_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zv::test {

namespace {

constexpr uint16_t kTypeA = 1, kTypeNS = 2, kTypeMX = 15, kTypeAAAA = 28;

// "Example.COM." becomes "example.com", so a fully qualified name and a plain one share a table
// key.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// High byte first, the byte order of DNS messages: 0x0102 goes out as 01 02.
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v & 0xffff));
}

// Each label goes out as a length byte and its text, and a zero byte ends the name: "mx.test"
// gives 2 "mx" 4 "test" 0. Trailing dots go first, since an empty label would be read as the end
// of the name.
std::string encodeName(const std::string& name) {
  std::string out;
  size_t start = 0;
  std::string n = name;
  while (!n.empty() && n.back() == '.') n.pop_back();
  while (start < n.size()) {
    size_t dot = n.find('.', start);
    if (dot == std::string::npos) dot = n.size();
    out.push_back(static_cast<char>(dot - start));
    out.append(n, start, dot - start);
    start = dot + 1;
  }
  out.push_back('\0');
  return out;
}

// One answer record for the question's name (a pointer to offset 12).
void putRecord(std::string& out, uint16_t type, const std::string& rdata) {
  // The pointer is right only because answer() copies the question directly behind the 12-byte
  // header.
  put16(out, 0xC00C);
  put16(out, type);
  // Class IN, then a time to live of 60 seconds.
  put16(out, 1);
  put32(out, 60);
  put16(out, static_cast<uint16_t>(rdata.size()));
  out += rdata;
}

}  // namespace

DNSStub::~DNSStub() { stop(); }

void DNSStub::set(const std::string& name, Records records) {
  std::lock_guard<std::mutex> lock(mu_);
  table_[lower(name)] = std::move(records);
}

std::string DNSStub::server() const { return "127.0.0.1:" + std::to_string(port_); }

int DNSStub::queriesFor(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = perName_.find(lower(name));
  return it == perName_.end() ? 0 : it->second;
}

void DNSStub::start() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("dns stub: socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("dns stub: bind");
  socklen_t len = sizeof sa;
  // Port 0 let the kernel choose, so the real port is known only after bind.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { serve(); });
}

void DNSStub::stop() {
  // The flag comes first, then the join, then the close: serve() uses fd_ until it returns. It
  // sees the flag within about 50 ms, its poll timeout. The destructor can call this again after
  // an explicit stop, as the thread is no longer joinable and fd_ is -1.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void DNSStub::serve() {
  char buf[1500];
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Drops failed reads (-1) and anything shorter than a DNS header; answer() reads the header
    // bytes without checking for them.
    if (n < 12) continue;
    std::string reply = answer(std::string(buf, static_cast<size_t>(n)));
    // An empty reply means the question could not be parsed; nothing is sent and the client is
    // left to time out.
    if (!reply.empty()) sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

std::string DNSStub::answer(const std::string& q) {
  // The question: its name, type and class right after the 12-byte header.
  size_t at = 12;
  std::string name;
  while (at < q.size() && q[at] != 0) {
    size_t len = static_cast<unsigned char>(q[at]);
    // A set top bit means a compression pointer or a reserved form, neither of which is followed
    // here; the second test keeps a label inside the datagram.
    if ((len & 0xC0) || at + 1 + len > q.size()) return "";
    if (!name.empty()) name.push_back('.');
    name.append(q, at + 1, len);
    at += 1 + len;
  }
  // Five bytes must remain: the closing zero, two of type and two of class. This also catches a
  // name that ran to the end of the datagram without its zero.
  if (at + 5 > q.size()) return "";
  const size_t questionEnd = at + 5;
  const uint16_t type = static_cast<uint16_t>((static_cast<unsigned char>(q[at + 1]) << 8) |
                                              static_cast<unsigned char>(q[at + 2]));
  ++queries_;
  Records rec;
  // Separates a listed name without records of the asked type (NOERROR, no answers) from an
  // unlisted one (NXDOMAIN).
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++perName_[lower(name)];
    auto it = table_.find(lower(name));
    if (it != table_.end()) {
      // Copied so that the reply is built without the lock while a test may call set().
      rec = it->second;
      known = true;
    }
  }

  std::string answers;
  int count = 0;
  if (type == kTypeA) {
    for (const auto& a : rec.a) {
      in_addr v4{};
      // inet_pton writes network byte order, so the four bytes can be used as record data
      // unchanged.
      inet_pton(AF_INET, a.c_str(), &v4);
      putRecord(answers, type, std::string(reinterpret_cast<char*>(&v4), 4));
      ++count;
    }
  } else if (type == kTypeAAAA) {
    for (const auto& a : rec.aaaa) {
      in6_addr v6{};
      inet_pton(AF_INET6, a.c_str(), &v6);
      putRecord(answers, type, std::string(reinterpret_cast<char*>(&v6), 16));
      ++count;
    }
  } else if (type == kTypeMX) {
    for (const auto& [pref, host] : rec.mx) {
      std::string rdata;
      put16(rdata, static_cast<uint16_t>(pref));
      rdata += encodeName(host);
      putRecord(answers, type, rdata);
      ++count;
    }
  } else if (type == kTypeNS) {
    for (const auto& host : rec.ns) {
      putRecord(answers, type, encodeName(host));
      ++count;
    }
  }

  std::string out;
  out.append(q, 0, 2);  // id
  const bool rd = static_cast<unsigned char>(q[2]) & 0x01;
  out.push_back(static_cast<char>(0x84 | (rd ? 0x01 : 0)));  // QR, AA, RD as asked
  out.push_back(static_cast<char>(0x80 | (known ? 0 : 3)));  // RA, NOERROR or NXDOMAIN
  // Section counts: one question, the answers, no authority and no additional records. Whatever
  // followed the question in the query is not echoed.
  put16(out, 1);
  put16(out, static_cast<uint16_t>(count));
  put16(out, 0);
  put16(out, 0);
  out.append(q, 12, questionEnd - 12);
  out += answers;
  return out;
}

}  // namespace zv::test
