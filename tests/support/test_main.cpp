// The main function of every test program: the registrations the programs make at start-up,
// then the tests.

#include <gtest/gtest.h>

#include "analysis/state_builders.h"

int main(int argc, char** argv) {
  zv::registerAnalysisBuilders();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
