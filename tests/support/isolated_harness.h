#pragma once
// The loopback API harness run as a black box, each instance from its own copy in a fresh
// temporary folder (so its audits folder, beside the program, is its own) and with its own
// XDG_CONFIG_HOME. The folder is removed when the instance goes away.

#include <memory>
#include <string>

#include "support/harness_process.h"

namespace zv::test {

class IsolatedHarness {
 public:
  IsolatedHarness();
  ~IsolatedHarness();
  IsolatedHarness(const IsolatedHarness&) = delete;
  IsolatedHarness& operator=(const IsolatedHarness&) = delete;

  bool running() const { return port() > 0; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Ends the instance at once with SIGKILL, as a power cut or a task manager would, and starts
  // a new one in the same folder (so with the same audits folder and configuration).
  void killAndRestart();
  int port() const { return process_ ? process_->port() : 0; }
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
  void start();

  std::string folder_;
  std::unique_ptr<HarnessProcess> process_;
};

}  // namespace zv::test
