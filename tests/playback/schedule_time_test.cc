// The schedule time arithmetic on a virtual clock: fixed-position reads of time texts,
// windows and day plans, the clock as texts, the immediate story's remaining seconds (with
// its range checks and the clamp of far ends), and the daylight-saving days of a zone that
// changes its clock.
#include "playback/schedule_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

constexpr const char* kTable = "play_control_info";

// Calendar time of a UTC date and time, independent of TZ.
int64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
  return test::UtcTime(year, month, day, hour, minute, second);
}

TEST(ScheduleTime, TimeTextsReadByPosition) {
  struct Case {
    const char* time;
    int32_t number;
    int32_t seconds;
  };
  const Case cases[] = {
      {"00:00:00", 0, 0},
      {"23:59:59", 235959, 86399},
      {"08:30:05", 83005, 30605},
      {"8:30:05", 8, 8 * 3600 + 0 * 60 + 5},        // joined "8:0:05" stops at the colon
      {"12:30", 123030, 12 * 3600 + 30 * 60 + 30},  // the last two characters are seconds
      {"", 0, 0},
      {"ab:cd:ef", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToNumber(c.time), c.number) << c.time;
    EXPECT_EQ(SecondsOfDay(c.time), c.seconds) << c.time;
  }
  EXPECT_TRUE(SameSecond("12:30", "12:30:30"));
  EXPECT_TRUE(SameSecond("08:30:05", "08:30:05"));
  EXPECT_FALSE(SameSecond("08:30:05", "08:30:06"));
}

TEST(ScheduleTime, WindowsAreInclusiveAndNeverWrap) {
  struct Case {
    const char* start;
    const char* stop;
    const char* now;
    bool in;
  };
  const Case cases[] = {
      {"08:00:00", "09:00:00", "08:00:00", true},
      {"08:00:00", "09:00:00", "09:00:00", true},
      {"08:00:00", "09:00:00", "07:59:59", false},
      {"08:00:00", "09:00:00", "09:00:01", false},
      {"22:00:00", "02:00:00", "23:00:00", false},
      {"22:00:00", "02:00:00", "01:00:00", false},
      {"22:00:00", "02:00:00", "22:00:00", false},
      {"", "12:00:00", "00:00:00", true},  // an empty start counts as 0
      {"", "12:00:00", "12:00:00", true},
      {"", "12:00:00", "12:00:01", false},
      {"08:00:00", "", "08:00:00", false},  // an empty stop admits nothing
      {"08:00:00", "", "00:00:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTimeInWindow(c.start, c.stop, c.now), c.in)
        << c.start << "-" << c.stop << " at " << c.now;
  }
  EXPECT_TRUE(PlanContains({1, 3, 5}, 5));
  EXPECT_FALSE(PlanContains({1, 3, 5}, 2));
  EXPECT_FALSE(PlanContains({}, 0));
}

TEST(ScheduleTime, StampReadsTheClockOnce) {
  test::ScopedTimeZone tz("Europe/Berlin");
  test::VirtualClock clock(test::LocalTime(2024, 6, 2, 7, 5, 9));  // a Sunday
  test::ScopedClock useClock(&clock);
  const NowStamp now = GetNowStamp();
  EXPECT_EQ(now.date, "2024-06-02");
  EXPECT_EQ(now.time, "07:05:09");
  EXPECT_EQ(now.day, "02");
  EXPECT_EQ(now.weekday, "0");
}

TEST(ScheduleTime, RulesHoldTheDayPlanBeforeTheWindow) {
  test::ScopedTimeZone tz("Europe/Berlin");
  test::VirtualClock clock(0);
  test::ScopedClock useClock(&clock);
  const std::vector<int32_t> weekdays = {1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    TimeRule rule;
    int day;  // of June 2024: the 1st is a Saturday, the 3rd a Monday
    const char* time;
    bool active;
  };
  const Case cases[] = {
      {"all day", {"", "", false, false, {}}, 1, "00:00:00", true},
      {"all day, late", {"", "", false, false, {}}, 1, "23:59:59", true},
      {"plan ignored when disabled", {"", "", false, false, {}}, 3, "12:00:00", true},
      {"weekly, Monday", {"", "", true, false, weekdays}, 3, "12:00:00", true},
      {"weekly, Friday", {"", "", true, false, weekdays}, 7, "12:00:00", true},
      {"weekly, Saturday", {"", "", true, false, weekdays}, 8, "12:00:00", false},
      {"weekly, Sunday", {"", "", true, false, weekdays}, 9, "12:00:00", false},
      {"weekly, Saturday, open window",
       {"00:00:00", "23:59:59", true, false, weekdays},
       1,
       "12:00:00",
       false},
      {"weekly, Monday, before window",
       {"08:00:00", "18:00:00", true, false, weekdays},
       3,
       "07:59:59",
       false},
      {"weekly, Monday, in window",
       {"08:00:00", "18:00:00", true, false, weekdays},
       3,
       "18:00:00",
       true},
      {"weekly, empty plan", {"", "", true, false, {}}, 3, "12:00:00", false},
      {"monthly, 1st", {"", "", true, true, {1, 15}}, 1, "12:00:00", true},
      {"monthly, 15th", {"", "", true, true, {1, 15}}, 15, "12:00:00", true},
      {"monthly, 14th", {"", "", true, true, {1, 15}}, 14, "12:00:00", false},
      {"monthly plan is not weekdays", {"", "", true, true, {6}}, 1, "12:00:00", false},
  };
  for (const Case& c : cases) {
    const int hour = std::stoi(std::string(c.time, 2));
    const int minute = std::stoi(std::string(c.time + 3, 2));
    const int second = std::stoi(std::string(c.time + 6, 2));
    clock.Set(test::LocalTime(2024, 6, c.day, hour, minute, second));
    EXPECT_EQ(IsRuleActiveNow(c.rule), c.active) << c.what;
  }
}

std::string ImmediateValues(const std::string& id, const std::string& end, const std::string& stop,
                            int cycleMode = 0, const std::string& plan = "") {
  return "NULL ,0 ,9,'" + id + "','/i/index.htm','30','2024-01-01','" + end + "','00:00:00','" +
         stop + "',1," + std::to_string(cycleMode) + ",'" + plan + "'";
}

class ImmediateEndTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateStoryTable(db_, kTable); }
  void Store(const std::string& end, const std::string& stop) {
    ASSERT_TRUE(DeleteAllStories(db_, kTable));
    ASSERT_TRUE(InsertStory(db_, kTable, ImmediateValues("now", end, stop)));
  }

  test::ScopedTimeZone tz_{"Europe/Berlin"};
  test::TempDir dir_;
  std::string db_ = dir_ / "play_control_info.db";
};

TEST_F(ImmediateEndTest, SecondsUntilTheEnd) {
  static_assert(std::is_base_of_v<std::runtime_error, ScheduleTimeError>);
  const int64_t now = test::LocalTime(2024, 6, 15, 12, 0, 0);
  test::VirtualClock clock(now);
  test::ScopedClock useClock(&clock);
  struct Case {
    const char* end;
    const char* stop;
    int64_t seconds;
  };
  const Case cases[] = {
      {"2024-06-15", "12:15:00", 900},
      {"2024-06-15", "12:00:00", 0},
      {"2024-06-14", "23:59:59", -43201},
      {"2024-06-16", "", 43200},                                      // an empty stop is midnight
      {"2024-02-30", "00:00:00", test::LocalTime(2024, 3, 1) - now},  // the calendar normalises
      {"2099-12-31", "23:59:59", INT32_MAX},  // more than 32 bits: clamped, not wrapped
      {"9999-12-31", "23:59:59", INT32_MAX},
      {"1901-01-01", "00:00:00", INT32_MIN},
  };
  for (const Case& c : cases) {
    Store(c.end, c.stop);
    EXPECT_EQ(SecondsUntilImmediateEnd(db_, kTable), c.seconds) << c.end << " " << c.stop;
  }
}

TEST_F(ImmediateEndTest, OutOfRangePiecesRaise) {
  test::VirtualClock clock(test::LocalTime(2024, 6, 15, 12, 0, 0));
  test::ScopedClock useClock(&clock);
  struct Case {
    const char* end;
    const char* stop;
  };
  const Case cases[] = {
      {"", "12:00:00"},           {"2024-13-01", "12:00:00"}, {"2024-00-10", "12:00:00"},
      {"2024-06-32", "12:00:00"}, {"2024-06-00", "12:00:00"}, {"1899-12-31", "12:00:00"},
      {"2024-06-15", "24:00:00"}, {"2024-06-15", "12:60:00"}, {"2024-06-15", "12:00:60"},
      {"2024-06-15", "-1:00:00"}, {"garbage", "12:00:00"},
  };
  for (const Case& c : cases) {
    Store(c.end, c.stop);
    try {
      SecondsUntilImmediateEnd(db_, kTable);
      ADD_FAILURE() << "no exception for " << c.end << " " << c.stop;
    } catch (const ScheduleTimeError& e) {
      EXPECT_EQ(e.kind(), ScheduleTimeError::Kind::kOutOfRange) << c.end << " " << c.stop;
    }
  }
  // The immediate row vanished between the player's check and this call.
  ASSERT_TRUE(DeleteAllStories(db_, kTable));
  EXPECT_THROW(SecondsUntilImmediateEnd(db_, kTable), ScheduleTimeError);
}

TEST_F(ImmediateEndTest, UsesTheFirstImmediateStory) {
  test::VirtualClock clock(test::LocalTime(2024, 6, 15, 12, 0, 0));
  test::ScopedClock useClock(&clock);
  ASSERT_TRUE(InsertStory(db_, kTable, ImmediateValues("first", "2024-06-15", "13:00:00")));
  ASSERT_TRUE(InsertStory(db_, kTable, ImmediateValues("second", "2024-06-15", "14:00:00")));
  EXPECT_EQ(SecondsUntilImmediateEnd(db_, kTable), 3600);
}

TEST_F(ImmediateEndTest, StoredCycleModeTwoIsMonthly) {
  // The 15th of June 2024 is a Saturday (weekday 6): a monthly plan {15} admits it, a weekly
  // reading would not.
  test::VirtualClock clock(test::LocalTime(2024, 6, 15, 12, 0, 0));
  test::ScopedClock useClock(&clock);
  ASSERT_TRUE(InsertStory(db_, kTable, ImmediateValues("m", "2024-12-31", "23:59:59", 2, "15")));
  StoryRecord record;
  ASSERT_TRUE(LoadStory(db_, kTable, "m", &record));
  EXPECT_TRUE(IsRuleActiveNow(TimeRule::FromRecord(record)));
  clock.Set(test::LocalTime(2024, 6, 22, 12, 0, 0));  // also a Saturday
  EXPECT_FALSE(IsRuleActiveNow(TimeRule::FromRecord(record)));
}

// Europe/Berlin: on 2024-03-31 the clock jumps from 02:00 CET to 03:00 CEST; on 2024-10-27
// it falls back from 03:00 CEST to 02:00 CET. Every answer is in wall-clock terms.
TEST_F(ImmediateEndTest, DaylightSavingDaysGiveWallClockAnswers) {
  test::VirtualClock clock(0);
  test::ScopedClock useClock(&clock);
  struct WindowCase {
    int64_t utc;
    const char* wallClock;
    const char* start;
    const char* stop;
    bool in;
  };
  const WindowCase windows[] = {
      {Utc(2024, 3, 31, 0, 59, 59), "01:59:59", "01:00:00", "01:59:59", true},
      {Utc(2024, 3, 31, 1, 0, 0), "03:00:00", "03:00:00", "03:30:00", true},
      {Utc(2024, 3, 31, 0, 59, 59), "01:59:59", "02:00:00", "02:59:59", false},
      {Utc(2024, 3, 31, 1, 0, 0), "03:00:00", "02:00:00", "02:59:59", false},
      {Utc(2024, 10, 27, 0, 30, 0), "02:30:00", "02:00:00", "02:59:59", true},  // CEST
      {Utc(2024, 10, 27, 1, 30, 0), "02:30:00", "02:00:00", "02:59:59", true},  // CET
      {Utc(2024, 10, 27, 0, 59, 59), "02:59:59", "03:00:00", "04:00:00", false},
      {Utc(2024, 10, 27, 1, 0, 0), "02:00:00", "03:00:00", "04:00:00", false},
  };
  for (const WindowCase& c : windows) {
    clock.Set(c.utc);
    EXPECT_EQ(GetNowStamp().time, c.wallClock) << c.utc;
    EXPECT_EQ(IsRuleActiveNow({c.start, c.stop, false, false, {}}), c.in)
        << c.wallClock << " in " << c.start << "-" << c.stop;
  }

  struct EndCase {
    int64_t utc;
    const char* end;
    const char* stop;
    int32_t seconds;
  };
  const EndCase ends[] = {
      // 01:00 CET to 04:00 CEST: three hours on the dial, two of them real.
      {Utc(2024, 3, 31, 0, 0), "2024-03-31", "04:00:00", 2 * 3600},
      // Noon to noon across the short night: 23 hours.
      {Utc(2024, 3, 30, 11, 0), "2024-03-31", "12:00:00", 23 * 3600},
      // 01:00 CEST to 04:00 CET: the repeated hour counts twice.
      {Utc(2024, 10, 26, 23, 0), "2024-10-27", "04:00:00", 4 * 3600},
      // Noon to noon across the long night: 25 hours.
      {Utc(2024, 10, 26, 10, 0), "2024-10-27", "12:00:00", 25 * 3600},
  };
  for (const EndCase& c : ends) {
    clock.Set(c.utc);
    Store(c.end, c.stop);
    EXPECT_EQ(SecondsUntilImmediateEnd(db_, kTable), c.seconds) << c.end << " " << c.stop;
  }
}

}  // namespace
}  // namespace tavrel
