#pragma once
// The loopback harness run as a child process: started with the given program file and flags
// (the port flag is added), its first line read for the port; ended with SIGTERM and reaped
// when the object goes away unless it has ended on its own.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zv::test {

class HarnessProcess {
 public:
  // program: the harness's file (empty: build/bin/api_harness of this build). env: "NAME=value"
  // entries that replace (or add to) this process's environment for the harness.
  explicit HarnessProcess(std::vector<std::string> flags = {}, std::string program = {},
                          const std::vector<std::string>& env = {});
  ~HarnessProcess();
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  // "127.0.0.1:PORT"
  std::string self() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for the process to end on its own; its exit status, or -1 when it did not end in time
  // (it is left running) or ended by a signal.
  int waitExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  FILE* out_ = nullptr;
  std::string firstLine_;
  int port_ = 0;
};

}  // namespace zv::test
