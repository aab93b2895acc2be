#pragma once
// The loopback harness (the program at `binary`) started as a child process with the given flags
// after "--port 0", stopped when the object goes away. Its address is read from its first line of output.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zv::test {

class HarnessProcess {
 public:
  explicit HarnessProcess(const std::string& binary, const std::vector<std::string>& flags = {});
  ~HarnessProcess();
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  // "127.0.0.1:PORT"
  std::string self() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string firstLine_;
  int port_ = 0;
};

}  // namespace zv::test
