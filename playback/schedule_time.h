// Schedule time arithmetic: turns the schedule's date and time texts into numbers, reads
// the local clock in the same text form, and answers the player's questions (is a story's
// day plan and time window open now, is a time the current second, how many seconds are
// left of the immediate story).
//
// Every reading of the clock goes through GetClock() (platform/clock.h), converted with
// Clock::ToLocal / Clock::FromLocal, so tests run on a fixed or virtual clock and mktime
// decides daylight saving. The text-to-number conversions are leading-integer reads that
// saturate at the 32-bit limits (platform/int_read.h). SecondsUntilImmediateEnd reads the
// schedule store (store/schedule_store.h). Called by the player thread.
//
// Stateless free functions; thread-safe as far as the clock in use is. Times are
// "%H:%M:%S" texts, dates "%Y-%m-%d" texts, both local wall-clock time; pieces are taken
// by character position, so malformed texts never fail here (unreadable pieces count 0).
#ifndef TAVREL_PLAYBACK_SCHEDULE_TIME_H_
#define TAVREL_PLAYBACK_SCHEDULE_TIME_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/story_record.h"

namespace tavrel {

// The current local time as texts, all four from one reading of the clock. A field whose
// conversion or formatting fails is the empty text.
struct NowStamp {
  std::string date;     // "%Y-%m-%d"
  std::string time;     // "%H:%M:%S"
  std::string day;      // "%d", "01" to "31"
  std::string weekday;  // "%w", "0" = Sunday to "6" = Saturday
};

// Fills `stamp` from one reading of GetClock(). Precondition: stamp != nullptr.
void GetNowStamp(NowStamp* stamp);
// The same, as a value.
NowStamp GetNowStamp();

// Hour (first two characters), minute (positions 3 and 4) and second (last two characters)
// joined into one six-character text and read as a leading integer: "08:30:05" -> 83005,
// "8:30:05" -> 8 (the joined text "8:0:05" stops at the colon), "12:30" -> 123030.
// Numeric order is chronological order within one day.
int32_t TimeToNumber(std::string_view time);

// hour * 3600 + minute * 60 + second, the same three pieces read separately:
// "08:30:05" -> 30605, "23:59:59" -> 86399.
int32_t SecondsOfDay(std::string_view time);

// True when both texts give the same TimeToNumber.
bool SameSecond(std::string_view a, std::string_view b);

// start <= now <= stop by TimeToNumber; both ends inclusive, no wrap past midnight (a
// window 22:00:00 to 02:00:00 admits nothing).
bool IsTimeInWindow(std::string_view start, std::string_view stop, std::string_view now);

// True when any element of `plan` equals `value`.
bool PlanContains(const std::vector<int32_t>& plan, int32_t value);

// The part of a story that decides whether it is admitted now.
struct TimeRule {
  std::string start;
  std::string stop;
  bool cycleEnabled = false;
  bool cycleMode = false;  // false: weekly plan (0 = Sunday .. 6), true: monthly (1 .. 31)
  std::vector<int32_t> cyclePlan;

  static TimeRule FromRecord(const StoryRecord& record);
};

// Reads the clock once. With the cycle enabled, the weekday (weekly plan) or the day of
// the month (monthly plan) must be in the plan, else false. Then: start and stop both
// empty -> true (all day); otherwise IsTimeInWindow(start, stop, now). The day test comes
// first, so a story with an empty window is still held to its plan.
bool IsRuleActiveNow(const TimeRule& rule);

// Raised by SecondsUntilImmediateEnd. kOutOfRange: a piece of the end date or stop time is
// out of range (an empty end date gives year 0); kConversionFailed: the local calendar
// conversion of the end failed.
class ScheduleTimeError : public std::runtime_error {
 public:
  enum class Kind { kOutOfRange, kConversionFailed };
  ScheduleTimeError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Seconds from now until the end (dateEnd + stop, local time, daylight saving decided by
// mktime) of the first immediate story (PLAY_MODE 9) of `table` in `db`: GetImmediateStoryId,
// then LoadStory. 0 or less means the end has passed. Validates year >= 1900, month 1-12,
// day 1-31, hour 0-23, minute 0-59, second 0-59 (a day 30 of February passes and the
// calendar normalises it to March); throws ScheduleTimeError otherwise. A result beyond
// the 32-bit range is clamped (INT32_MAX, INT32_MIN), so an end like 2099-12-31 reads as
// "far ahead" instead of wrapping negative.
// Call only after HasImmediateStory reported a row; when the row vanished meanwhile the
// empty record fails validation and throws kOutOfRange.
int32_t SecondsUntilImmediateEnd(const std::string& db, const std::string& table);

// The same judgement of one record's end (dateEnd + stop): seconds from now, 0 or less
// when it has passed; throws ScheduleTimeError as above.
int32_t SecondsUntilStoryEnd(const StoryRecord& record);

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_SCHEDULE_TIME_H_
