// The clock seam. Everything that reads the local time or sleeps for a schedule reason
// (the time arithmetic, the player, the expiry purge) goes through GetClock(), so tests
// can install a fixed or virtual clock and play minutes of schedule in milliseconds.
//
// Two time lines: the wall clock (calendar time, which an NTP step or an operator may move
// in either direction) and the steady clock (CLOCK_MONOTONIC, which only moves forward).
// A long wait is aimed at an instant of the steady clock, so that the small oversleep of
// each sleep call does not add up over an hour; comparing the two lines tells when the
// wall clock was stepped.
//
// The real clock reads clock_gettime(2), converts with localtime_r (the TZ rules of the
// system, daylight saving included) and sleeps with clock_nanosleep. Thread-safe:
// GetClock() may be called from any thread; SetClockForTesting() must only be called
// while no other thread uses the clock.
#ifndef TAVREL_PLATFORM_CLOCK_H_
#define TAVREL_PLATFORM_CLOCK_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace tavrel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time now, seconds since 1970.
  virtual int64_t Now() = 0;
  // Pauses the calling thread for `ms` milliseconds (a virtual clock advances instead).
  virtual void SleepMs(uint32_t ms) = 0;
  // Calendar time now in milliseconds since 1970. The default is Now() * 1000, for a
  // clock of whole seconds.
  virtual int64_t NowMs() { return Now() * 1000; }
  // Milliseconds on a line that never jumps (its origin means nothing). The default is
  // NowMs(), for a virtual clock that nobody steps.
  virtual int64_t SteadyMs() { return NowMs(); }
  // Pauses until SteadyMs() reaches `deadlineMs`; returns at once when it has. The real
  // clock sleeps towards the instant itself, so an overshoot is never carried into the
  // next call. The default sleeps SleepMs(the difference).
  virtual void SleepUntilSteadyMs(int64_t deadlineMs);

  // Local broken-down time of `t`; false when the conversion fails.
  static bool ToLocal(int64_t t, std::tm* out);
  // Calendar time of a local broken-down time, daylight saving as in `tm->tm_isdst`
  // (-1: the system decides); -1 when the value cannot be represented.
  static int64_t FromLocal(std::tm* tm);
  // The same from the wall-clock fields (month 1-12); the system decides daylight saving.
  static int64_t FromLocalFields(int year, int month, int day, int hour, int minute, int second);
};

// The text of a time in one format, formatted again only when the time differs from that
// of the last call: for texts that change once a second and are asked for far more often
// (the log's time stamp, the reply dates). One object per thread and format: keep it
// thread_local.
class TimeText {
 public:
  // `format(t)` gives the text; it is called only for a new `t`.
  template <typename Format>
  const std::string& Of(int64_t t, Format&& format) {
    if (!valid_ || t != at_) {
      text_ = std::forward<Format>(format)(t);
      at_ = t;
      valid_ = true;
    }
    return text_;
  }

 private:
  int64_t at_ = 0;
  bool valid_ = false;
  std::string text_;
};

// The clock in use: the real one unless a test installed another.
Clock& GetClock();

// Installs `clock` (not owned; nullptr restores the real clock).
void SetClockForTesting(Clock* clock);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_CLOCK_H_
