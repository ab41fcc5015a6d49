// The player over long runs, on a clock that behaves like a real one: every sleep call
// ends a little late, and the wall clock can be stepped while the steady clock runs on. A
// wait summed from one-second sleeps wakes seconds late after an hour and misses a timed
// start; a wait that sleeps through a step of the wall clock stays asleep for that hour;
// a month of schedule crosses a change of daylight saving time and a month end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "playback/content_address.h"
#include "playback/player_thread.h"
#include "recording_browser.h"
#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

constexpr char kTable[] = "play_control_info";
const int64_t kNoon = UtcTime(2024, 3, 14, 12, 0, 0);

// Wall and steady time in milliseconds, both moved by every sleep, each sleep call
// `overshootMs` longer than asked. A step moves the wall clock alone; an action runs on the
// player's thread inside the sleep that reaches its instant. The player is stopped once
// the steady clock has run `runSeconds`.
class LateClock final : public Clock {
 public:
  LateClock(int64_t startSeconds, int64_t runSeconds, int64_t overshootMs)
      : wall_(startSeconds * 1000), endSteady_(runSeconds * 1000), overshoot_(overshootMs) {}
  int64_t Now() override { return wall_.load() / 1000; }
  int64_t NowMs() override { return wall_.load(); }
  int64_t SteadyMs() override { return steady_.load(); }
  void SleepMs(uint32_t ms) override { Pass(ms + overshoot_); }
  void SleepUntilSteadyMs(int64_t deadlineMs) override {
    const int64_t left = deadlineMs - steady_.load();
    if (left > 0) Pass(left + overshoot_);
  }
  // Steps the wall clock by `ms` once the steady clock reaches `atMs`.
  void StepAt(int64_t atMs, int64_t ms) {
    At(atMs, [this, ms] { wall_ += ms; });
  }
  // Runs `action` once the steady clock reaches `atMs`.
  void At(int64_t atMs, std::function<void()> action) {
    actions_.push_back({atMs, std::move(action), false});
  }
  void SetPlayer(PlayerThread* player) { player_ = player; }

 private:
  struct Action {
    int64_t atMs;
    std::function<void()> run;
    bool done;
  };
  void Pass(int64_t ms) {
    steady_ += ms;
    wall_ += ms;
    for (Action& a : actions_) {
      if (!a.done && steady_.load() >= a.atMs) {
        a.done = true;
        a.run();
      }
    }
    if (steady_.load() >= endSteady_ && player_ != nullptr) player_->RequestStop();
  }

  std::atomic<int64_t> wall_;
  std::atomic<int64_t> steady_{0};
  const int64_t endSteady_;
  const int64_t overshoot_;
  std::vector<Action> actions_;  // set up before the player starts, in time order
  PlayerThread* player_ = nullptr;
};

// One schedule in a database of its own, played by the real player on a LateClock.
class Schedule {
 public:
  Schedule() { CreateStoryTable(db(), kTable); }
  std::string db() const { return dir_ / "play_control_info.db"; }

  // A story of play mode `mode`, its time window from `start` to `stop` on every day from
  // `dateStart` to `dateEnd`.
  void Add(const std::string& id, int mode, int runtime, const std::string& start = "00:00:00",
           const std::string& stop = "23:59:59", const std::string& dateStart = "2020-01-01",
           const std::string& dateEnd = "2099-12-31") {
    ASSERT_TRUE(InsertStory(db(), kTable,
                            "NULL,0," + std::to_string(mode) + ",'" + id + "','/" + id + ".htm','" +
                                std::to_string(runtime) + "','" + dateStart + "','" + dateEnd +
                                "','" + start + "','" + stop + "',0,0,''"));
  }

  // Every navigation as (wall second, story id; "" for any other page).
  std::vector<std::pair<int64_t, std::string>> Run(LateClock* clock) {
    RecordingBrowser browser;
    {
      ScopedClock installed(clock);
      PlayerThread player(&browser, PlayerOptions{db(), kTable, dir_.path()});
      clock->SetPlayer(&player);
      EXPECT_TRUE(player.Start());
      player.Join();
    }
    std::vector<std::pair<int64_t, std::string>> shown;
    const std::string prefix = ContentAddress(dir_.path(), "/");
    for (const Navigation& n : browser.Navigations()) {
      std::string id;
      if (n.url.rfind(prefix, 0) == 0)
        id = n.url.substr(prefix.size(), n.url.size() - prefix.size() - 4);
      shown.emplace_back(n.atSeconds, id);
    }
    return shown;
  }

  // "<wall second from kNoon> <story>" for each navigation to a story page.
  std::vector<std::string> Play(LateClock* clock) {
    std::vector<std::string> shown;
    for (const auto& [at, id] : Run(clock)) {
      if (!id.empty()) shown.push_back(std::to_string(at - kNoon) + " " + id);
    }
    return shown;
  }

 private:
  TempDir dir_;
};

TEST(PlayerWait, TimedStoryAfterAnHourOfRotationStartsInItsSecondDespiteLateSleeps) {
  ScopedTimeZone zone("UTC0");
  struct Case {
    int64_t overshootMs;
    int64_t startMs;  // where in its second the player starts
  } cases[] = {{0, 0}, {2, 0}, {2, 990}, {20, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.overshootMs) + " ms late per sleep, started " +
                 std::to_string(c.startMs) + " ms into the second");
    Schedule schedule;
    schedule.Add("A", 0, 7200);
    schedule.Add("T", 1, 10, "13:00:00");
    LateClock clock(kNoon, 3605, c.overshootMs);
    clock.SleepMs(static_cast<uint32_t>(c.startMs));  // the player starts late in its second
    const std::vector<std::string> shown = schedule.Play(&clock);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "0 A");
    EXPECT_EQ(shown[1], "3600 T");
  }
}

TEST(PlayerWait, AStepOfTheWallClockIsNoticedWithinASecond) {
  ScopedTimeZone zone("UTC0");
  // A rotation story waits two hours; the wall clock is stepped 100 s into the wait. The
  // player reads the schedule again within a second of the step: after a step back it
  // shows the next story at once and the timed story now due (11:10 on the stepped
  // clock) in its second; after a step forward the next rotation story at once.
  struct Case {
    int64_t stepSeconds;
    std::vector<std::string> shown;
  } cases[] = {
      {-3600, {"0 A", "-3500 B", "-3000 T", "-2990 A"}},
      {3600, {"0 A", "3700 B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.stepSeconds) + " s");
    Schedule schedule;
    schedule.Add("A", 0, 7200);
    schedule.Add("B", 0, 7200);
    schedule.Add("T", 1, 10, "11:10:00");
    LateClock clock(kNoon, 700, 1);
    clock.StepAt(100'000, c.stepSeconds * 1000);
    EXPECT_EQ(schedule.Play(&clock), c.shown);
  }
}

// Local wall-clock text of a calendar time: "2024-03-31 03:30:00".
std::string Local(int64_t t) {
  std::tm tm{};
  Clock::ToLocal(t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

TEST(PlayerLongRun, AMonthAcrossADaylightSavingChangeAndAMonthEnd) {
  // Berlin moves from 02:00 to 03:00 on 31 March 2024; the month ends the same night. Two
  // rotation stories (one only from 08:00 to 20:00), a timed story every morning, a timed
  // story at noon that ends with March, an immediate story added on 24 March at 14:00
  // until 14:30, and the expiry purge every six hours, as the terminal's timer runs it.
  // Every sleep ends a millisecond late.
  ScopedTimeZone zone("Europe/Berlin");
  const int64_t start = LocalTime(2024, 3, 15);
  const int64_t end = LocalTime(2024, 4, 15);
  Schedule schedule;
  schedule.Add("R1", 0, 600);
  schedule.Add("R2", 0, 900, "08:00:00", "20:00:00");
  schedule.Add("Morning", 1, 60, "03:30:00");
  schedule.Add("Noon", 1, 60, "12:00:00", "23:59:59", "2024-03-01", "2024-03-31");
  LateClock clock(start, end - start, 1);
  const int64_t immediateAt = LocalTime(2024, 3, 24, 14, 0, 0);
  clock.At((immediateAt - start) * 1000,
           [&] { schedule.Add("Now", 9, 0, "14:00:00", "14:30:00", "2024-03-24", "2024-03-24"); });
  std::map<std::string, bool> noonRowAtPurge;  // local time of each purge -> row still there
  for (int64_t at = 6 * 3600; at < end - start; at += 6 * 3600) {
    clock.At(at * 1000, [&, at] {
      PurgeExpiredStories(schedule.db(), kTable);
      noonRowAtPurge[Local(start + at)] = StoryExists(schedule.db(), kTable, "Noon");
    });
  }
  const auto shown = schedule.Run(&clock);

  std::map<std::string, std::vector<std::string>> timedShown;  // story -> local times
  int64_t previous = start;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto& [at, id] = shown[i];
    const std::string local = Local(at);
    SCOPED_TRACE(local + " " + id);
    if (id == "Morning" || id == "Noon") timedShown[id].push_back(local);
    const std::string clockTime = local.substr(11);
    if (id == "R2") {
      EXPECT_GE(clockTime, "08:00:00");
      EXPECT_LE(clockTime, "20:00:00");
    }
    // The screen never goes stale: a new page at least every 900 s, but for the immediate
    // story, which holds it until its end.
    if (i > 0 && shown[i - 1].second != "Now") {
      EXPECT_LE(at - previous, 900);
    }
    if (id == "Now") {
      EXPECT_GE(at, immediateAt);
      EXPECT_LE(at, immediateAt + 600);  // at the player's next step
      ASSERT_LT(i + 1, shown.size());
      EXPECT_EQ(Local(shown[i + 1].first), "2024-03-24 14:30:00");
    }
    previous = at;
  }
  std::vector<std::string> mornings, noons;
  for (int64_t day = LocalTime(2024, 3, 15, 12); day < end; day += 86400) {
    const std::string date = Local(day).substr(0, 10);
    mornings.push_back(date + " 03:30:00");
    if (date <= "2024-03-31") noons.push_back(date + " 12:00:00");
  }
  EXPECT_EQ(timedShown["Morning"], mornings);
  EXPECT_EQ(timedShown["Noon"], noons);
  // The row of the noon story goes at the first purge of April, not before.
  for (const auto& [when, there] : noonRowAtPurge) {
    EXPECT_EQ(there, when < "2024-04-01") << when;
  }
  EXPECT_EQ(
      std::count_if(shown.begin(), shown.end(), [](const auto& s) { return s.second == "Now"; }),
      1);
}

}  // namespace
}  // namespace tavrel::test
