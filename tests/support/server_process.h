#pragma once
// A server program run by a test as its child: started with an argument vector (no shell), its
// standard output and error appended to a log file, ended with SIGTERM and reaped when the
// object goes away.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zv::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started.
  bool start(const std::vector<std::string>& argv, const std::string& logFile);
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A port of 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// Waits until a TCP connection to 127.0.0.1:port succeeds.
bool waitForLoopbackPort(int port, std::chrono::milliseconds timeout);
// A fresh folder under the temporary folder.
std::string makeTempFolder(const std::string& prefix);
std::string readWholeFile(const std::string& path);
// Runs a program to its end (argument vector, no shell); its exit status.
int runProgram(const std::vector<std::string>& argv);

}  // namespace zv::test
