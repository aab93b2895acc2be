#pragma once
// The main function of a benchmark program: the start-up registrations as the application makes
// them, so the figures are those of the program users run.

#include <benchmark/benchmark.h>

#include "analysis/state_builders.h"

#define ZV_BENCHMARK_MAIN()                          \
  int main(int argc, char** argv) {                  \
    zv::registerAnalysisBuilders();                  \
    benchmark::Initialize(&argc, argv);              \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();             \
    benchmark::Shutdown();                           \
    return 0;                                        \
  }
