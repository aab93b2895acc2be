// What both programs do at start: every start-up table is built, once, in its fixed order,
// before the route table exists.
#include "api/program_start.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(ProgramStart, BuildsEveryStartupTableOnceInOrder) {
  std::vector<StartupTable> expected;
  for (const StartupTableInfo& info : startupTables()) expected.push_back(info.table);
  EXPECT_EQ(expected.size(), 10u);
  EXPECT_EQ(startProgram(), expected);
  EXPECT_TRUE(startProgram().empty());
}

}  // namespace
}  // namespace zv
