// How late a long wait of the player ends: the terminal's wait (an instant on the steady
// clock, approached in one-second slices) side by side with its peer, the same wait taken
// as a sum of one-second sleeps. Both run at once, on the real clock, and each reports how
// far past its due instant it woke.
//
// Usage: wait_precision [seconds]   (default 600; the run takes that long)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"

namespace {

constexpr int64_t kSliceMs = 1000;

// The peer: `seconds` one-second sleeps in a row. Returns the lateness in microseconds.
int64_t SummedSlices(int64_t seconds) {
  tavrel::Clock& clock = tavrel::GetClock();
  const int64_t due = clock.SteadyMs() * 1000 + seconds * 1000000;
  for (int64_t i = 0; i < seconds; ++i) clock.SleepMs(kSliceMs);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000 + ts.tv_nsec / 1000 - due;
}

// The terminal's way: one deadline, slices that each aim at an instant.
int64_t TowardsDeadline(int64_t seconds) {
  tavrel::Clock& clock = tavrel::GetClock();
  const int64_t deadline = clock.SteadyMs() + seconds * 1000;
  for (int64_t now = clock.SteadyMs(); now < deadline; now = clock.SteadyMs()) {
    clock.SleepUntilSteadyMs(now + kSliceMs < deadline ? now + kSliceMs : deadline);
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000 + ts.tv_nsec / 1000 - deadline * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t seconds = argc > 1 ? std::atoll(argv[1]) : 600;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: wait_precision [seconds > 0]\n");
    return 2;
  }
  int64_t summed = 0;
  int64_t deadline = 0;
  std::thread peer([&] { summed = SummedSlices(seconds); });
  std::thread ours([&] { deadline = TowardsDeadline(seconds); });
  peer.join();
  ours.join();
  std::printf("wait of %lld s: summed 1-s sleeps woke %.3f ms late, the deadline wait %.3f ms\n",
              static_cast<long long>(seconds), summed / 1000.0, deadline / 1000.0);
  return 0;
}
