#pragma once
// The main function of a benchmark program: the heap and the start-up registrations as the
// application makes them, so the figures are those of the program users run.

#include <benchmark/benchmark.h>

#include "analysis/state_builders.h"
#include "platform/heap_setup.h"

#define ZV_BENCHMARK_MAIN()                          \
  int main(int argc, char** argv) {                  \
    zv::platform::startWithHugePageHeap(argv);       \
    zv::registerAnalysisBuilders();                  \
    benchmark::Initialize(&argc, argv);              \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();             \
    benchmark::Shutdown();                           \
    return 0;                                        \
  }
