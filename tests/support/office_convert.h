#pragma once
// Converting a file with the office suite, headless, from a test: a profile and a home of the
// test's own, the suite's usual quiet options, and one more try when the suite dies at its start.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace zv::testing_support {

// Runs the office suite with `args` after its quiet options (--convert-to and the rest), its
// profile and home under `folder`. A run that dies of a signal (now and then the suite aborts while
// starting on a loaded machine, whatever the file) is tried once more with a fresh profile, and the
// first run's output is kept in front of the second's. Without the suite installed the test fails
// and nothing is returned.
std::optional<ChildResult> runOfficeConversion(const std::string& folder, const std::vector<std::string>& args,
                                               std::chrono::seconds timeout);

}  // namespace zv::testing_support
