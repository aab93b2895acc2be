#pragma once
// The steps of a long operation timed for benchmarks (the end of a crawl, the history snapshot).
// When the environment variable ZV_STEP_TIMES names a file, each finished step appends one line
// to it: the local time of day with milliseconds, the operation, the step, its wall time and the
// CPU time the whole process spent meanwhile (their ratio tells how many cores the step kept
// busy). Without the variable a mark costs one test.

#include <chrono>
#include <string>
#include <string_view>

namespace zv {

class StepTimes {
 public:
  explicit StepTimes(std::string_view operation);
  // Ends the step that ran since the last mark (or since construction) under this name.
  void mark(std::string_view step);

 private:
  std::string operation_;
  std::chrono::steady_clock::time_point since_{};
  double cpuSince_ = 0;
  bool on_ = false;
};

}  // namespace zv
