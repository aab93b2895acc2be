#pragma once
// What both programs (the desktop program and the loopback harness) do at start, before the
// route table is built: each subsystem's builders and services registered, then the
// process-wide start-up tables built once, in their fixed order.

#include <vector>

#include "state/startup.h"

namespace zv {

// Returns the start-up tables built, in the order built (none on a later call).
std::vector<StartupTable> startProgram();

}  // namespace zv
