/*
 * Checks that queued releases run in the order they were handed over, off the thread that queued
 * them, and that one throwing does not keep the next from running. Each test waits for the queue
 * to empty before it reads what the releases wrote.
 */
#include "base/background_release.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(BackgroundRelease, ReleasesRunInOrderOnAnotherThread) {
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  for (int i = 0; i < 50; ++i) {
    // Only the release for i == 0 shares held; after the reset below, watch expires only once that
    // closure itself is destroyed.
    zv::releaseInBackground([&, i, keep = i == 0 ? held : nullptr] {
      std::lock_guard<std::mutex> lk(mu);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  held.reset();
  zv::waitForBackgroundReleases();
  std::vector<int> want(50);
  for (int i = 0; i < 50; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
  // What a release owned is gone once it has run.
  EXPECT_TRUE(watch.expired());
}

TEST(BackgroundRelease, AFailingReleaseDoesNotStopTheOthers) {
  std::atomic<int> ran{0};
  zv::releaseInBackground([] { throw std::runtime_error("release failed"); });
  zv::releaseInBackground([&] { ++ran; });
  zv::waitForBackgroundReleases();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
