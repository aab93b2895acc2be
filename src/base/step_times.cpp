/*
 * Appends a line for each finished step to the file the environment names. The constructor settles
 * whether timing is on and takes the first readings; each mark() measures from the previous
 * readings, writes its line and takes new ones.
 */
#include "base/step_times.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zv {

namespace {

const char* stepTimesFile() {
  // The variable is read once, on the first call; later changes to the environment are not seen.
  static const char* path = [] {
    const char* p = std::getenv("ZV_STEP_TIMES");
    return p && *p ? p : nullptr;
  }();
  return path;
}

double processCPUSeconds() {
  struct rusage ru{};
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

}  // namespace

StepTimes::StepTimes(std::string_view operation) : operation_(operation), on_(stepTimesFile() != nullptr) {
  if (!on_) return;
  since_ = std::chrono::steady_clock::now();
  cpuSince_ = processCPUSeconds();
}

void StepTimes::mark(std::string_view step) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  const double cpu = processCPUSeconds();
  const double wall = std::chrono::duration<double>(now - since_).count();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03ld  %s  %.*s  %.3f s  cpu %.2f s\n", local.tm_hour,
                              local.tm_min, local.tm_sec, ts.tv_nsec / 1000000, operation_.c_str(),
                              static_cast<int>(step.size()), step.data(), wall, cpu - cpuSince_);
  const int fd = ::open(stepTimesFile(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // snprintf returns the length the full text needs, so a line cut at 511 characters must not be
    // written by that count.
    if (n > 0) (void)!::write(fd, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
    ::close(fd);
  }
  // Taken afresh after the write, so that the logging itself is not charged to the next step.
  since_ = std::chrono::steady_clock::now();
  cpuSince_ = processCPUSeconds();
}

}  // namespace zv
