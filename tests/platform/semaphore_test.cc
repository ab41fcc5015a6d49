// The semaphore hands out exactly the units posted, wakes a waiting thread, and a wait
// with nothing posted ends when its time runs out.
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavrel {
namespace {

TEST(Semaphore, TakesWhatWasPostedAndTimesOutOtherwise) {
  Semaphore s;
  s.Post(2);
  EXPECT_TRUE(s.WaitMs(0));
  EXPECT_TRUE(s.WaitMs(0));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.WaitMs(50));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));

  // A post from another thread wakes a waiter long before its time-out.
  std::atomic<bool> woken{false};
  std::thread waiter([&] { woken = s.WaitMs(30000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.Post();
  waiter.join();
  EXPECT_TRUE(woken.load());
}

}  // namespace
}  // namespace tavrel
