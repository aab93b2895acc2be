#include "base/stop_signal.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(StopSignal, ClosesOnceAndWakesWaiters) {
  auto s = std::make_shared<zv::StopSignal>();
  zv::StopView view = s;
  EXPECT_FALSE(zv::stopRequested(view));
  EXPECT_FALSE(view->waitFor(10ms));
  EXPECT_FALSE(zv::stopRequested(nullptr));

  bool woke = false;
  std::thread waiter([&] { woke = view->waitFor(30s); });
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(s->close());
  waiter.join();
  EXPECT_TRUE(woke);
  auto at = view->closedAt();
  EXPECT_FALSE(s->close());  // a second close does nothing
  EXPECT_EQ(view->closedAt(), at);
  EXPECT_TRUE(view->waitFor(0ms));
}
