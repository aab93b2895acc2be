#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/parallel.h"

using namespace zv;

TEST(Parallel, RangesCoverEveryItemOnceAndExceptionsReachTheCaller) {
  for (size_t n : {0u, 1u, 5u, 1000u, 1001u}) {
    std::vector<std::atomic<int>> seen(n);
    parallelRanges(n, 64, [&](size_t begin, size_t end) {
      EXPECT_LT(begin, end);
      for (size_t i = begin; i < end; ++i) ++seen[i];
    });
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << n << " " << i;
  }
  std::atomic<int> ranges{0};
  EXPECT_THROW(parallelRanges(1000, 10,
                              [&](size_t begin, size_t) {
                                ++ranges;
                                if (begin == 500) throw std::runtime_error("range failed");
                              }),
               std::runtime_error);
  EXPECT_GE(ranges.load(), 1);

  std::vector<int> done(4, 0);
  runConcurrently({[&] { done[0] = 1; }, [&] { done[1] = 1; }, [&] { done[2] = 1; }, [&] { done[3] = 1; }});
  EXPECT_EQ(done, (std::vector<int>{1, 1, 1, 1}));
  std::atomic<int> finished{0};
  EXPECT_THROW(runConcurrently({[&] { ++finished; }, [&] { throw std::runtime_error("task failed"); },
                                [&] { ++finished; }}),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 2);  // the others still ran to their end
  runConcurrently({});
}
