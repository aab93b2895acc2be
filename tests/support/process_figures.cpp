/*
 * Reads the figures from Linux's /proc files and getrusage at each call, keeping no state between
 * calls.
 */
#include "support/process_figures.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

namespace zv::test {

namespace {

long statusFieldKB(const char* field) {
  std::ifstream f("/proc/self/status");
  const std::string prefix = field;
  std::string line;
  while (std::getline(f, line)) {
    // strtol skips the blanks after the field name and stops at the unit, so "VmRSS:   1234 kB"
    // gives 1234. A missing field gives 0.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

long currentRSSKB() { return statusFieldKB("VmRSS:"); }

long peakRSSKB() { return statusFieldKB("VmHWM:"); }

void resetPeakRSS() {
  std::ofstream f("/proc/self/clear_refs");
  // Writing 5 to clear_refs makes the kernel lower the peak to the current resident size.
  f << "5";
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace zv::test
