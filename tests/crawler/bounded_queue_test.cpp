// The queue between a crawl's tasks, taken from all at once: every item once and in order,
// producers waiting for room get it, and a closed queue still hands out what it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

#include "crawler/bounded_queue.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

TEST(BoundedQueue, TakingAllAtOnceKeepsOrderAndWakesEveryWaitingProducer) {
  BoundedQueue<int> q(2);
  ASSERT_TRUE(q.tryPush(1));
  ASSERT_TRUE(q.tryPush(2));
  EXPECT_FALSE(q.tryPush(3));  // full

  // Three producers wait for room in the full queue.
  std::vector<std::future<bool>> producers;
  for (int v : {10, 11, 12}) producers.push_back(std::async(std::launch::async, [&q, v] { return q.push(v); }));
  std::this_thread::sleep_for(50ms);

  std::deque<int> got;
  ASSERT_TRUE(q.popAllFor(1s, got));
  EXPECT_EQ(got, (std::deque<int>{1, 2}));
  // Taking everything makes room for all of them over the next takes, none is left waiting.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < 5 && std::chrono::steady_clock::now() < deadline) q.popAllFor(100ms, got);
  ASSERT_EQ(got.size(), 5u);
  for (auto& p : producers) {
    ASSERT_EQ(p.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(p.get());
  }
  std::vector<int> later(got.begin() + 2, got.end());
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<int>{10, 11, 12}));

  // Nothing queued: false after the wait, and `out` is left as it was.
  EXPECT_FALSE(q.popAllFor(10ms, got));
  EXPECT_EQ(got.size(), 5u);

  // Items queued before the close are still taken; then the queue is drained.
  ASSERT_TRUE(q.tryPush(7));
  q.close();
  EXPECT_FALSE(q.tryPush(8));
  std::deque<int> rest;
  EXPECT_TRUE(q.popAllFor(10ms, rest));
  EXPECT_EQ(rest, std::deque<int>{7});
  EXPECT_TRUE(q.drained());
  EXPECT_FALSE(q.popAllFor(10ms, rest));
}

}  // namespace
