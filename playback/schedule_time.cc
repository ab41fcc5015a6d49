// Schedule time arithmetic (see schedule_time.h): fixed-position reads of the schedule's
// time and date texts, the local clock as texts, and the immediate story's remaining time.
#include "playback/schedule_time.h"

#include <algorithm>
#include <cassert>
#include <ctime>
#include <limits>

#include "platform/clock.h"
#include "platform/int_read.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// strftime's buffer for one stamp field; every format here needs far less.
constexpr size_t kStampBufferSize = 128;

std::string Format(const std::tm& tm, const char* format) {
  char text[kStampBufferSize];
  const size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);  // 0 on failure: the empty text
}

// The characters at [pos, pos + count) of `text`, as far as they exist.
std::string_view Piece(std::string_view text, size_t pos, size_t count) {
  if (pos >= text.size()) return {};
  return text.substr(pos, count);
}
std::string_view FirstTwo(std::string_view text) {
  return Piece(text, 0, 2);
}
std::string_view MiddleTwo(std::string_view text) {
  return Piece(text, 3, 2);
}
std::string_view LastTwo(std::string_view text) {
  return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

bool InRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

}  // namespace

void GetNowStamp(NowStamp* stamp) {
  assert(stamp != nullptr);
  *stamp = NowStamp{};
  std::tm tm{};
  if (!Clock::ToLocal(GetClock().Now(), &tm)) return;
  stamp->date = Format(tm, "%Y-%m-%d");
  stamp->time = Format(tm, "%H:%M:%S");
  stamp->day = Format(tm, "%d");
  stamp->weekday = Format(tm, "%w");
}

NowStamp GetNowStamp() {
  NowStamp stamp;
  GetNowStamp(&stamp);
  return stamp;
}

int32_t TimeToNumber(std::string_view time) {
  std::string joined(FirstTwo(time));
  joined += MiddleTwo(time);
  joined += LastTwo(time);
  return LeadingInt32(joined);
}

int32_t SecondsOfDay(std::string_view time) {
  // Each piece is at most two digits, so the sum stays far inside 32 bits.
  return LeadingInt32(FirstTwo(time)) * 3600 + LeadingInt32(MiddleTwo(time)) * 60 +
         LeadingInt32(LastTwo(time));
}

bool SameSecond(std::string_view a, std::string_view b) {
  return TimeToNumber(a) == TimeToNumber(b);
}

bool IsTimeInWindow(std::string_view start, std::string_view stop, std::string_view now) {
  const int32_t n = TimeToNumber(now);
  return TimeToNumber(start) <= n && n <= TimeToNumber(stop);
}

bool PlanContains(const std::vector<int32_t>& plan, int32_t value) {
  return std::find(plan.begin(), plan.end(), value) != plan.end();
}

TimeRule TimeRule::FromRecord(const StoryRecord& record) {
  TimeRule rule;
  rule.start = record.start;
  rule.stop = record.stop;
  rule.cycleEnabled = record.cycleEnabled;
  rule.cycleMode = record.cycleMode;
  rule.cyclePlan = record.cyclePlan;
  return rule;
}

bool IsRuleActiveNow(const TimeRule& rule) {
  const NowStamp now = GetNowStamp();
  if (rule.cycleEnabled) {
    const int32_t today = rule.cycleMode ? LeadingInt32(now.day) : LeadingInt32(now.weekday);
    if (!PlanContains(rule.cyclePlan, today)) return false;
  }
  if (rule.start.empty() && rule.stop.empty()) return true;
  return IsTimeInWindow(rule.start, rule.stop, now.time);
}

int32_t SecondsUntilImmediateEnd(const std::string& db, const std::string& table) {
  const std::string id = GetImmediateStoryId(db, table);
  StoryRecord record;
  LoadStory(db, table, id, &record);
  return SecondsUntilStoryEnd(record);
}

int32_t SecondsUntilStoryEnd(const StoryRecord& record) {
  const std::string_view date = record.dateEnd;
  const std::string_view stop = record.stop;
  const int32_t year = LeadingInt32(Piece(date, 0, 4));
  const int32_t month = LeadingInt32(Piece(date, 5, 2));
  const int32_t day = LeadingInt32(LastTwo(date));
  const int32_t hour = LeadingInt32(FirstTwo(stop));
  const int32_t minute = LeadingInt32(MiddleTwo(stop));
  const int32_t second = LeadingInt32(LastTwo(stop));
  if (year < 1900 || !InRange(month, 1, 12) || !InRange(day, 1, 31) || !InRange(hour, 0, 23) ||
      !InRange(minute, 0, 59) || !InRange(second, 0, 59)) {
    throw ScheduleTimeError(
        ScheduleTimeError::Kind::kOutOfRange,
        "immediate story end out of range: '" + record.dateEnd + "' '" + record.stop + "'");
  }

  // The system decides daylight saving for that wall-clock time.
  const int64_t end = Clock::FromLocalFields(year, month, day, hour, minute, second);
  if (end == -1) {
    throw ScheduleTimeError(
        ScheduleTimeError::Kind::kConversionFailed,
        "immediate story end cannot be converted: '" + record.dateEnd + "' '" + record.stop + "'");
  }

  // An end decades ahead (2099-12-31 means "never expires") is more seconds than 32 bits
  // hold; narrowing would turn it negative and hide the story, so the result saturates.
  const int64_t remaining = end - GetClock().Now();
  return static_cast<int32_t>(std::clamp<int64_t>(remaining, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace tavrel
