// The player's long waits on a clock that behaves like a real one: every sleep call ends
// a little late, and the wall clock can be stepped while the steady clock runs on. A wait
// summed from one-second sleeps wakes seconds late after an hour and misses a timed start;
// a wait that sleeps through a step of the wall clock stays asleep for that hour.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
// `overshootMs` longer than asked. Stepping moves the wall clock alone. The player is
// stopped once the steady clock has run `runMs`.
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
  void StepAt(int64_t atMs, int64_t ms) { steps_.push_back({atMs, ms, false}); }
  void SetPlayer(PlayerThread* player) { player_ = player; }

 private:
  struct Step {
    int64_t atMs;
    int64_t ms;
    bool done;
  };
  void Pass(int64_t ms) {
    // Time runs in 1 ms units here, so that a step lands at its own instant.
    for (int64_t i = 0; i < ms; ++i) {
      ++steady_;
      ++wall_;
      for (Step& s : steps_) {
        if (!s.done && steady_.load() >= s.atMs) {
          s.done = true;
          wall_ += s.ms;
        }
      }
    }
    if (steady_.load() >= endSteady_ && player_ != nullptr) player_->RequestStop();
  }

  std::atomic<int64_t> wall_;
  std::atomic<int64_t> steady_{0};
  const int64_t endSteady_;
  const int64_t overshoot_;
  std::vector<Step> steps_;  // set up before the player starts
  PlayerThread* player_ = nullptr;
};

// One schedule in a database of its own, played by the real player on a LateClock.
class Schedule {
 public:
  Schedule() { CreateStoryTable(db(), kTable); }
  std::string db() const { return dir_ / "play_control_info.db"; }

  // A story every day of the year; `start` is the timed story's start (mode 1).
  void Add(const std::string& id, int mode, int runtime, const std::string& start = "00:00:00") {
    ASSERT_TRUE(InsertStory(db(), kTable,
                            "NULL,0," + std::to_string(mode) + ",'" + id + "','/" + id + ".htm','" +
                                std::to_string(runtime) + "','2020-01-01','2099-12-31','" + start +
                                "','23:59:59',0,0,''"));
  }

  // "<wall second from kNoon> <story>" for each navigation to a story page.
  std::vector<std::string> Play(LateClock* clock) {
    RecordingBrowser browser;
    {
      ScopedClock installed(clock);
      PlayerThread player(&browser, PlayerOptions{db(), kTable, dir_.path()});
      clock->SetPlayer(&player);
      EXPECT_TRUE(player.Start());
      player.Join();
    }
    std::vector<std::string> shown;
    const std::string prefix = ContentAddress(dir_.path(), "/");
    for (const Navigation& n : browser.Navigations()) {
      if (n.url.rfind(prefix, 0) != 0) continue;
      const std::string page = n.url.substr(prefix.size());
      shown.push_back(std::to_string(n.atSeconds - kNoon) + " " + page.substr(0, page.size() - 4));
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

}  // namespace
}  // namespace tavrel::test
