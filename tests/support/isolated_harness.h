#pragma once
// The loopback API harness run as a black box, each instance from its own copy in a fresh
// temporary folder (so its audits folder, beside the program, is its own) and with its own
// XDG_CONFIG_HOME. The folder is removed when the instance goes away.

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace zv::test {

class IsolatedHarness {
 public:
  IsolatedHarness();
  ~IsolatedHarness();
  IsolatedHarness(const IsolatedHarness&) = delete;
  IsolatedHarness& operator=(const IsolatedHarness&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // The audits folder the harness uses (not created here).
  std::string auditsDir() const { return folder_ + "/audits"; }

  struct Answer {
    int status = 0;
    std::string contentType;
    std::string body;
  };
  Answer get(const std::string& target) const;
  Answer send(const std::string& method, const std::string& target, const std::string& body = "") const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
};

}  // namespace zv::test
