#pragma once
// Figures of this process for benchmarks: resident memory, its peak, CPU time and the machine's
// load average.

#include <string>

namespace zv::test {

long currentRSSKB();
// The peak since the start, or since the last resetPeakRSS.
long peakRSSKB();
void resetPeakRSS();
// User and system CPU time of the process so far, in seconds.
double cpuSeconds();
// "1-minute 5-minute 15-minute"
std::string loadAverage();

}  // namespace zv::test
