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

TEST(Parallel, PiecesConsumedInTurnInOrderWhileLaterOnesAreMade) {
  for (size_t threads : {0u, 1u, 2u, 3u, 16u}) {
    for (size_t pieces : {0u, 1u, 2u, 7u, 300u}) {
      std::vector<size_t> order;  // consumed in turn: never two at once
      std::atomic<int> consuming{0};
      std::atomic<size_t> made{0}, consumed{0};
      size_t mostInFlight = 0;
      const size_t used = std::min<size_t>(threads ? threads : parallelHelpers() + 1, std::max<size_t>(pieces, 1));
      parallelPiecesConsumedInTurn<size_t>(
          pieces, threads,
          [&](size_t i) {
            // Pieces made at uneven speeds wait for their turn while later ones finish first.
            if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++made;
            return i * 10;
          },
          [&](size_t i, size_t&& piece) {
            EXPECT_EQ(++consuming, 1);
            EXPECT_EQ(piece, i * 10);
            mostInFlight = std::max(mostInFlight, made.load() - consumed.load());
            order.push_back(i);
            ++consumed;
            --consuming;
          });
      std::vector<size_t> want(pieces);
      for (size_t i = 0; i < pieces; ++i) want[i] = i;
      EXPECT_EQ(order, want) << threads << " threads, " << pieces << " pieces";
      EXPECT_LE(mostInFlight, 2 * used) << threads << " threads, " << pieces << " pieces";
    }
  }
  // A slow first piece does not hold the others up: while it is made, the other threads make
  // the pieces after it, up to twice as many as there are threads, each more than one.
  {
    const size_t threads = 4;
    std::atomic<size_t> madeAhead{0};
    bool othersMadeAhead = false;
    std::vector<size_t> order;
    parallelPiecesConsumedInTurn<size_t>(
        40, threads,
        [&](size_t i) {
          if (i == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (madeAhead.load() < 2 * threads - 1 && std::chrono::steady_clock::now() < until) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            othersMadeAhead = madeAhead.load() >= 2 * threads - 1;
          } else {
            ++madeAhead;
          }
          return i;
        },
        [&](size_t i, size_t&&) { order.push_back(i); });
    EXPECT_TRUE(othersMadeAhead);
    std::vector<size_t> want(40);
    for (size_t i = 0; i < want.size(); ++i) want[i] = i;
    EXPECT_EQ(order, want);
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

// The helpers are kept from call to call and shared: calls made from several threads at once,
// and calls made inside a helper's work, each cover their items once; and a call made while every
// helper is held by others does its work on its own thread instead of waiting for one.
TEST(Parallel, HelpersAreSharedAndACallNeverWaitsForABusyOne) {
  {
    constexpr size_t kOuter = 40, kInner = 500;
    std::vector<std::vector<std::atomic<int>>> seen(4);
    for (auto& s : seen) s = std::vector<std::atomic<int>>(kOuter * kInner);
    std::vector<std::thread> callers;
    for (size_t c = 0; c < seen.size(); ++c) {
      callers.emplace_back([&, c] {
        parallelRanges(kOuter, 1, [&](size_t begin, size_t end) {
          for (size_t o = begin; o < end; ++o) {
            parallelRanges(kInner, 7, [&](size_t b, size_t e) {
              for (size_t i = b; i < e; ++i) ++seen[c][o * kInner + i];
            });
          }
        });
      });
    }
    for (auto& t : callers) t.join();
    for (size_t c = 0; c < seen.size(); ++c) {
      for (size_t i = 0; i < kOuter * kInner; ++i) ASSERT_EQ(seen[c][i].load(), 1) << c << " " << i;
    }
  }

  const size_t helpers = parallelHelpers();
  if (helpers == 0) GTEST_SKIP() << "one processor: no helpers";
  // Two calls whose every range waits until released hold all the helpers there are.
  std::atomic<bool> release{false};
  std::atomic<size_t> holding{0};
  std::vector<std::thread> holders;
  for (int h = 0; h < 2; ++h) {
    holders.emplace_back([&] {
      parallelRanges(helpers + 1, 1, [&](size_t, size_t) {
        ++holding;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    });
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (holding.load() < 2 * (helpers + 1) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(holding.load(), 2 * (helpers + 1));
  std::vector<int> seen(1000, 0);
  std::atomic<bool> onlyHere{true};
  const std::thread::id here = std::this_thread::get_id();
  parallelRanges(seen.size(), 1, [&](size_t begin, size_t end) {
    if (std::this_thread::get_id() != here) onlyHere = false;
    for (size_t i = begin; i < end; ++i) ++seen[i];
  });
  EXPECT_TRUE(onlyHere.load());
  EXPECT_EQ(seen, std::vector<int>(1000, 1));
  release = true;
  for (auto& t : holders) t.join();
}
