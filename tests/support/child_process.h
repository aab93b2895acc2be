#pragma once
// Running an outside program from a test: an argument vector (no shell), its output into a file,
// a time-out after which its whole process group is killed.

#include <chrono>
#include <string>
#include <vector>

namespace zv::testing_support {

struct ChildResult {
  int exitCode = -1;      // -1 when it did not exit normally
  bool timedOut = false;
  std::string output;     // standard output and standard error together
};

ChildResult runChild(const std::vector<std::string>& argv, std::chrono::seconds timeout,
                     const std::vector<std::string>& extraEnv = {});

// The first of the paths that exists and is executable, else "".
std::string findProgram(const std::vector<std::string>& candidates);

}  // namespace zv::testing_support
