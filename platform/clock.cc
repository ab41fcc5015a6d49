// Real clock and the test seam of clock.h.
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tavrel {
namespace {

// Seconds times 1000 plus truncated nanoseconds, e.g. 12 s and 345678901 ns give 12345.
int64_t Milliseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class RealClock final : public Clock {
 public:
  int64_t Now() override { return static_cast<int64_t>(::time(nullptr)); }
  void SleepMs(uint32_t ms) override {
    // Splits ms into seconds and nanoseconds, e.g. 2500 becomes 2 s and 500000000 ns.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept remainder back into ts, so a signal resumes the sleep for what
    // is left.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
  }
  int64_t NowMs() override { return Milliseconds(CLOCK_REALTIME); }
  int64_t SteadyMs() override { return Milliseconds(CLOCK_MONOTONIC); }
  void SleepUntilSteadyMs(int64_t deadlineMs) override {
    const timespec at{static_cast<time_t>(deadlineMs / 1000),
                      static_cast<long>(deadlineMs % 1000) * 1000000L};
    // An absolute sleep: a signal only interrupts it, the instant stays the same.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
};

RealClock g_real_clock;
// Starts at the real clock; the acquire load in GetClock pairs with the release store in
// SetClockForTesting.
std::atomic<Clock*> g_clock{&g_real_clock};

}  // namespace

// A deadline already passed returns at once; a longer wait is clamped to UINT32_MAX ms to fit
// SleepMs.
void Clock::SleepUntilSteadyMs(int64_t deadlineMs) {
  const int64_t left = deadlineMs - SteadyMs();
  if (left > 0) SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)));
}

bool Clock::ToLocal(int64_t t, std::tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

int64_t Clock::FromLocal(std::tm* tm) {
  time_t t = mktime(tm);
  return static_cast<int64_t>(t);
}

// tm counts months from 0 and years from 1900, e.g. month 12 becomes tm_mon 11.
int64_t Clock::FromLocalFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  return FromLocal(&tm);
}

Clock& GetClock() {
  return *g_clock.load(std::memory_order_acquire);
}

void SetClockForTesting(Clock* clock) {
  // nullptr restores the real clock, so a test can undo its override without a pointer to it.
  g_clock.store(clock ? clock : &g_real_clock, std::memory_order_release);
}

}  // namespace tavrel
