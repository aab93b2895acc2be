#pragma once
// Whole report texts compared byte for byte with the files in tests/fixtures/report. A mismatch
// prints a unified diff. After an intended change, run the tests with ZV_UPDATE_GOLDEN=1 to
// rewrite the files; they are never rewritten otherwise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dtl/dtl.hpp>

namespace zv::testing {

inline std::string goldenPath(const std::string& name) {
  return std::string(ZV_SOURCE_DIR) + "/tests/fixtures/report/" + name;
}

inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string unifiedDiff(const std::string& expected, const std::string& actual) {
  dtl::Diff<std::string, std::vector<std::string>> diff(textLines(expected), textLines(actual));
  diff.onHuge();
  diff.compose();
  diff.composeUnifiedHunks();
  std::ostringstream out;
  out << "--- expected\n+++ actual\n";
  diff.printUnifiedFormat(out);
  return out.str();
}

// Compares actual with the stored file.
inline void expectGoldenText(const std::string& name, const std::string& actual) {
  const std::string path = goldenPath(name);
  if (std::getenv("ZV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << path << " (run with ZV_UPDATE_GOLDEN=1 to write it)";
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != actual) {
    ADD_FAILURE() << name << " differs from " << path << ":\n" << unifiedDiff(expected, actual);
  }
}

}  // namespace zv::testing
