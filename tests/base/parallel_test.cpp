#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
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

TEST(Parallel, PiecesConsumedInTurnByTheirMakersInOrder) {
  for (size_t threads : {0u, 1u, 2u, 3u, 16u}) {
    for (size_t pieces : {0u, 1u, 2u, 7u, 300u}) {
      std::vector<std::thread::id> madeBy(pieces);
      std::vector<size_t> order;  // consumed in turn: never two at once
      std::atomic<int> consuming{0};
      parallelPiecesConsumedInTurn<size_t>(
          pieces, threads,
          [&](size_t i) {
            madeBy[i] = std::this_thread::get_id();
            // Pieces made at uneven speeds wait for their turn while later ones finish first.
            if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            return i * 10;
          },
          [&](size_t i, size_t&& made) {
            EXPECT_EQ(++consuming, 1);
            EXPECT_EQ(made, i * 10);
            EXPECT_EQ(madeBy[i], std::this_thread::get_id()) << "piece " << i;
            order.push_back(i);
            --consuming;
          });
      std::vector<size_t> want(pieces);
      for (size_t i = 0; i < pieces; ++i) want[i] = i;
      EXPECT_EQ(order, want) << threads << " threads, " << pieces << " pieces";
    }
  }
  // A failing piece, made or consumed, ends the run and reaches the caller; nothing after the
  // failure is consumed.
  for (bool inMake : {true, false}) {
    std::atomic<size_t> consumedAfter{0};
    EXPECT_THROW(parallelPiecesConsumedInTurn<size_t>(
                     1000, 4,
                     [&](size_t i) {
                       if (inMake && i == 500) throw std::runtime_error("piece failed");
                       return i;
                     },
                     [&](size_t i, size_t&&) {
                       if (!inMake && i == 500) throw std::runtime_error("consume failed");
                       if (i > 500) ++consumedAfter;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumedAfter.load(), 0u);
  }
}
