#pragma once
// A small DNS server on 127.0.0.1 (UDP) for tests of the site probes: it answers A, AAAA, MX
// and NS questions from a table, NXDOMAIN for a name it does not know, and counts the
// questions it received.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::test {

class DNSStub {
 public:
  struct Records {
    std::vector<std::string> a;     // IPv4 addresses
    std::vector<std::string> aaaa;  // IPv6 addresses
    std::vector<std::pair<int, std::string>> mx;  // preference, mail host
    std::vector<std::string> ns;    // name server hosts
  };

  DNSStub() = default;
  ~DNSStub();
  DNSStub(const DNSStub&) = delete;
  DNSStub& operator=(const DNSStub&) = delete;

  // The records of a name (letter case ignored); may be called while serving.
  void set(const std::string& name, Records records);
  void start();
  void stop();
  int port() const { return port_; }
  // "127.0.0.1:PORT", the form of the resolver setting.
  std::string server() const;
  // Questions received, in all and for one name (letter case ignored).
  int queries() const { return queries_.load(); }
  int queriesFor(const std::string& name) const;

 private:
  void serve();
  std::string answer(const std::string& query);

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> queries_{0};
  mutable std::mutex mu_;
  std::map<std::string, Records> table_;
  std::map<std::string, int> perName_;
};

}  // namespace zv::test
