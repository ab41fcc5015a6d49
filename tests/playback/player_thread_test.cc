// Player scenarios on a virtual clock: the real store in a temporary database, the real
// player thread, a recording browser. Each scenario plays minutes (or weeks) of schedule
// in milliseconds and compares what the screen was told to show, and when.
#include "playback/player_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/status_log.h"
#include "playback/content_address.h"
#include "playback/player_queries.h"
#include "recording_browser.h"
#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

constexpr char kTable[] = "play_control_info";
// The first sleeps are enough to judge the waits; a 49-day wait takes millions.
constexpr size_t kMaxRecordedSleeps = 10000;

// A virtual clock that asks the player to stop once it reaches `endMs`, and lets a
// scenario act at a point of virtual time (add a story, make a step late).
class ScenarioClock final : public Clock {
 public:
  ScenarioClock(int64_t startSeconds, int64_t endSeconds)
      : ms_(startSeconds * 1000), endMs_(endSeconds * 1000) {}
  int64_t Now() override { return ms_.load() / 1000; }
  int64_t NowMs() override { return ms_.load(); }
  void SleepMs(uint32_t ms) override {
    ms_ += ms;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (sleeps_.size() < kMaxRecordedSleeps) sleeps_.push_back(ms);
    }
    for (auto& event : events_) {
      if (!event.done && ms_.load() >= event.atMs) {
        event.done = true;
        event.action(*this);
      }
    }
    if (ms_.load() >= endMs_ && player_ != nullptr) player_->RequestStop();
  }
  // Runs `action` on the player's thread, inside the first sleep that reaches `atMs`.
  void At(int64_t atMs, std::function<void(ScenarioClock&)> action) {
    events_.push_back({atMs, std::move(action), false});
  }
  void Advance(int64_t ms) { ms_ += ms; }
  void SetPlayer(PlayerThread* player) { player_ = player; }
  std::vector<uint32_t> Sleeps() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }

 private:
  struct Event {
    int64_t atMs;
    std::function<void(ScenarioClock&)> action;
    bool done;
  };
  std::atomic<int64_t> ms_;
  const int64_t endMs_;
  std::vector<Event> events_;  // set up before the player starts
  PlayerThread* player_ = nullptr;
  mutable std::mutex mu_;
  std::vector<uint32_t> sleeps_;  // guarded by mu_
};

struct Story {
  Story(std::string id, int mode, int runtime, std::string start = "00:00:00",
        std::string stop = "23:59:59")
      : id(std::move(id)),
        mode(mode),
        runtime(runtime),
        start(std::move(start)),
        stop(std::move(stop)) {}
  std::string id;
  int mode;
  int runtime;
  std::string start;
  std::string stop;
  std::string dateEnd = "2099-12-31";
};

std::string Values(const Story& s) {
  return "NULL,0," + std::to_string(s.mode) + ",'" + s.id + "','/" + s.id + ".htm','" +
         std::to_string(s.runtime) + "','2020-01-01','" + s.dateEnd + "','" + s.start + "','" +
         s.stop + "',0,0,''";
}

class PlayerScenario : public ::testing::Test {
 protected:
  PlayerScenario() : zone_("UTC0") { CreateStoryTable(db(), kTable); }

  std::string db() const { return dir_ / "play_control_info.db"; }

  void Add(const Story& s) { ASSERT_TRUE(InsertStory(db(), kTable, Values(s))); }

  // Plays from `start` to `start` + `seconds` and returns "<second> <page>" per
  // navigation, the second counted from the start, the page "blank" or the story id.
  std::vector<std::string> Play(int64_t start, int64_t seconds,
                                const std::function<void(ScenarioClock&)>& setUp = nullptr) {
    clock_ = std::make_unique<ScenarioClock>(start, start + seconds);
    if (setUp) setUp(*clock_);
    RecordingBrowser browser;
    {
      ScopedClock installed(clock_.get());
      PlayerThread player(&browser, PlayerOptions{db(), kTable, dir_.path()});
      clock_->SetPlayer(&player);
      EXPECT_TRUE(player.Start());
      player.Join();
    }
    std::vector<std::string> shown;
    const std::string prefix = ContentAddress(dir_.path(), "/");
    for (const Navigation& n : browser.Navigations()) {
      if (n.atSeconds > start + seconds) break;
      std::string page = n.url;
      if (page == kBlankPage) {
        page = "blank";
      } else if (page.rfind(prefix, 0) == 0) {
        page = page.substr(prefix.size());
        page = page.substr(0, page.size() - 4);  // ".htm"
      }
      shown.push_back(std::to_string(n.atSeconds - start) + " " + page);
    }
    return shown;
  }

  TempDir dir_;
  ScopedTimeZone zone_;
  std::unique_ptr<ScenarioClock> clock_;
};

using Shown = std::vector<std::string>;

// The fixture runs in UTC, so these are local times too.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  return test::UtcTime(year, month, day, hour, minute, second);
}

const int64_t kNoon = Utc(2024, 5, 15, 12, 0, 0);

TEST_F(PlayerScenario, EmptyStoreIsPolledEverySecondAndALaterStoryIsPickedUp) {
  const Shown shown = Play(kNoon, 6, [this](ScenarioClock& clock) {
    clock.At((kNoon + 3) * 1000 + 500, [this](ScenarioClock&) { Add({"A", 0, 10}); });
  });
  EXPECT_EQ(shown, (Shown{"0 blank", "4 A"}));
  const std::vector<uint32_t> sleeps = clock_->Sleeps();
  ASSERT_GE(sleeps.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sleeps[i], 1000u) << i;
}

TEST_F(PlayerScenario, RotationShowsEachStoryForItsRuntimeInIdOrder) {
  Add({"A", 0, 10});
  Add({"B", 0, 20});
  EXPECT_EQ(Play(kNoon, 65), (Shown{"0 blank", "0 A", "10 B", "30 A", "40 B", "60 A"}));
}

TEST_F(PlayerScenario, TimedStoryCutsTheRotationWaitAndTakesNoTurn) {
  Add({"A", 0, 60});
  Add({"B", 0, 60});
  Add({"T", 1, 30, "12:00:00"});
  EXPECT_EQ(Play(kNoon - 30, 155), (Shown{"0 blank", "0 A", "30 T", "60 B", "120 A"}));
}

TEST_F(PlayerScenario, ImmediateStoryRunsToItsEndThenRotationResumesWhereItWas) {
  Add({"A", 0, 10});
  Add({"B", 0, 20});
  Add({"C", 0, 10});
  const Shown shown = Play(kNoon, 945, [this](ScenarioClock& clock) {
    // Added while B is shown; it ends 15 minutes after B's turn ends.
    clock.At((kNoon + 15) * 1000, [this](ScenarioClock&) {
      Story i("I", 9, 0, "00:00:00", "12:15:30");
      i.dateEnd = "2024-05-15";
      Add(i);
    });
  });
  EXPECT_EQ(shown, (Shown{"0 blank", "0 A", "10 B", "30 I", "930 C", "940 A"}));
}

// An immediate story ending today at `stop`.
Story EndsTodayAt(const std::string& id, const std::string& stop) {
  Story s(id, 9, 0, "00:00:00", stop);
  s.dateEnd = "2024-05-15";
  return s;
}

TEST_F(PlayerScenario, TheRunningImmediateStoryAddedLastIsShown) {
  // A story that ended earlier today stays stored until the next day's purge; neither it
  // nor an older running story may hide the one added last (the one /add.do showed).
  struct Case {
    const char* name;
    std::vector<Story> stored;
    std::vector<Story> addedAt5s;
    int64_t seconds;
    Shown expected;
  } cases[] = {
      {"one ended today, then a new one, with rotation",
       {{"A", 0, 10}, {"B", 0, 10}, EndsTodayAt("OLD", "11:00:00")},
       {EndsTodayAt("NEW", "12:01:00")},
       65,
       {"0 blank", "0 A", "10 NEW", "60 B"}},
      {"one ended today, then a new one, nothing else stored",
       {EndsTodayAt("OLD", "11:00:00")},
       {EndsTodayAt("NEW", "12:01:00")},
       65,
       {"0 blank", "5 NEW", "60 blank"}},
      {"two running: the later one first, then the earlier for the rest of its time",
       {{"A", 0, 10}, EndsTodayAt("FIRST", "12:02:00"), EndsTodayAt("LAST", "12:01:00")},
       {},
       125,
       {"0 blank", "0 LAST", "60 FIRST", "120 A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteAllStories(db(), kTable);
    for (const Story& s : c.stored) Add(s);
    const Shown shown = Play(kNoon, c.seconds, [&](ScenarioClock& clock) {
      clock.At((kNoon + 5) * 1000, [&](ScenarioClock&) {
        for (const Story& s : c.addedAt5s) Add(s);
      });
    });
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(PlayerScenario, RuntimeZeroIsReplacedAtOnce) {
  Add({"A", 0, 0});
  Add({"B", 0, 10});
  EXPECT_EQ(Play(kNoon, 15), (Shown{"0 blank", "0 A", "0 B", "10 A", "10 B"}));
}

TEST_F(PlayerScenario, PassesThatWaitNothingPauseBrieflyAndShowEachStoryOnceASecond) {
  // Only stories of run time 0: the passes must not follow each other without a pause,
  // the pause is short enough that every second is still looked at, and each page is
  // navigated to once a second, not at every pass.
  Add({"A", 0, 0});
  Shown shown = Play(kNoon, 4);
  EXPECT_EQ(shown, (Shown{"0 blank", "0 A", "1 A", "2 A", "3 A"}));
  for (uint32_t ms : clock_->Sleeps()) EXPECT_EQ(ms, kQuietPassPauseMs);

  Add({"B", 0, 0});
  shown = Play(kNoon, 3);
  EXPECT_EQ(shown, (Shown{"0 blank", "0 A", "0 B", "1 A", "1 B", "2 A", "2 B"}));
}

TEST_F(PlayerScenario, RotationOutsideItsWindowPausesBetweenPasses) {
  Add({"A", 0, 10, "08:00:00", "09:00:00"});
  const Shown shown = Play(kNoon, 3);
  EXPECT_EQ(shown, (Shown{"0 blank"}));
  const std::vector<uint32_t> sleeps = clock_->Sleeps();
  ASSERT_FALSE(sleeps.empty());
  for (uint32_t ms : sleeps) {
    EXPECT_GT(ms, 0u);
    EXPECT_LE(ms, 250u);
  }
}

TEST_F(PlayerScenario, TwoTimedStoriesWithTheSameStartShowTheLaterOne) {
  Add({"T1", 1, 10, "12:00:00"});
  Add({"T2", 1, 10, "12:00:00"});
  EXPECT_EQ(Play(kNoon - 2, 20), (Shown{"0 blank", "2 T2", "12 blank"}));
}

TEST_F(PlayerScenario, OnlyTimedStoriesShowABlankScreenBetweenThem) {
  Add({"T1", 1, 5, "12:00:00"});
  Add({"T2", 1, 5, "12:00:10"});
  // The blank page is navigated to once per gap, not at every idle second.
  EXPECT_EQ(Play(kNoon - 5, 30), (Shown{"0 blank", "5 T1", "10 blank", "15 T2", "20 blank"}));
}

TEST_F(PlayerScenario, IdleScreenPicksUpANewStoryWithinASecond) {
  Add({"T", 1, 5, "18:00:00"});
  const Shown shown = Play(kNoon, 10, [this](ScenarioClock& clock) {
    clock.At((kNoon + 4) * 1000 + 300, [this](ScenarioClock&) { Add({"A", 0, 30}); });
  });
  EXPECT_EQ(shown, (Shown{"0 blank", "5 A"}));
}

TEST_F(PlayerScenario, StartsMissedByALateStepAreNotShown) {
  struct Case {
    const char* name;
    std::vector<Story> stories;
    int64_t lateAtMs;  // a step at this offset takes one second longer; -1: none
    Shown expected;
  };
  const Case cases[] = {
      {"a timed story covers the next start",
       {{"T1", 1, 20, "12:00:00"}, {"T2", 1, 5, "12:00:10"}},
       -1,
       {"0 blank", "1 T1", "21 blank"}},
      {"a slow step lands one second after the start",
       {{"A", 0, 60}, {"B", 0, 60}, {"T", 1, 30, "12:00:10"}},
       10000,
       {"0 blank", "0 A", "11 B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteAllStories(db(), kTable);
    for (const Story& s : c.stories) Add(s);
    const int64_t start = kNoon - 1 + (c.lateAtMs >= 0 ? 1 : 0);
    const Shown shown = Play(start, 25, [&](ScenarioClock& clock) {
      if (c.lateAtMs >= 0) {
        clock.At(start * 1000 + c.lateAtMs, [](ScenarioClock& cl) { cl.Advance(1000); });
      }
    });
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(PlayerScenario, MalformedImmediateStoryIsSkippedAndLoggedOnce) {
  auto sink = std::make_shared<MemoryLogSink>();
  AddLogSink(sink);
  Add({"A", 0, 10});
  Add({"B", 0, 10});
  Story bad("BAD", 9, 0);
  bad.dateEnd = "";
  Add(bad);
  EXPECT_FALSE(IsImmediateRunning(db(), kTable));
  EXPECT_EQ(Play(kNoon, 35), (Shown{"0 blank", "0 A", "10 B", "20 A", "30 B"}));
  RemoveLogSink(sink);
  int mentions = 0;
  for (const std::string& line : sink->Lines()) {
    if (line.find("BAD") != std::string::npos) ++mentions;
  }
  EXPECT_EQ(mentions, 1);
}

TEST_F(PlayerScenario, PagesOutsideTheContentTreeAreSkippedAndLoggedOnce) {
  // Rows an older version stored: a climbing url, a page that is a link out of the tree,
  // and an immediate story that climbs. None is shown; each is logged once.
  ASSERT_TRUE(MakeDirs(dir_ / "ovt/var"));
  ASSERT_TRUE(WriteFile(dir_ / "secret.txt", "secret"));
  ASSERT_EQ(::symlink("../../secret.txt", (dir_ / "ovt/var/OUTLINK.htm").c_str()), 0);
  auto sink = std::make_shared<MemoryLogSink>();
  AddLogSink(sink);
  Add({"A", 0, 10});
  Add({"OUTLINK", 0, 10});
  ASSERT_TRUE(InsertStory(db(), kTable,
                          "NULL,0,0,'OUTUP','/../../../../../etc/passwd','10','2020-01-01',"
                          "'2099-12-31','00:00:00','23:59:59',0,0,''"));
  Add({"B", 0, 10});
  ASSERT_TRUE(InsertStory(db(), kTable,
                          "NULL,0,9,'OUTNOW','\\..\\..\\secret.txt','0','2020-01-01',"
                          "'2024-05-15','00:00:00','12:00:30',0,0,''"));
  EXPECT_EQ(Play(kNoon, 35), (Shown{"0 blank", "0 A", "10 B", "20 A", "30 B"}));
  RemoveLogSink(sink);
  for (const char* id : {"OUTLINK", "OUTUP", "OUTNOW"}) {
    int mentions = 0;
    for (const std::string& line : sink->Lines()) {
      if (line.find(id) != std::string::npos) ++mentions;
    }
    EXPECT_EQ(mentions, 1) << id;
  }
}

TEST_F(PlayerScenario, WaitsAreClamped) {
  Add({"A", 0, -5});
  Add({"B", 0, 10});
  EXPECT_EQ(Play(kNoon, 15), (Shown{"0 blank", "0 A", "0 B", "10 A", "10 B"}));
  DeleteAllStories(db(), kTable);
  Add({"A", 0, 2000000000});  // about 63 years
  Add({"B", 0, 10});
  EXPECT_EQ(Play(kNoon, kMaxWaitSeconds + 5),
            (Shown{"0 blank", "0 A", std::to_string(kMaxWaitSeconds) + " B"}));
}

TEST_F(PlayerScenario, QueriesAnswerForTheCurrentSecond) {
  Add({"T1", 1, 5, "08:00:00"});
  Add({"T2", 1, 5, "12:30:00"});
  ScenarioClock clock(Utc(2024, 5, 15, 10, 0, 0), 0);
  ScopedClock installed(&clock);
  EXPECT_EQ(SecondsUntilNextStart(db(), kTable), 9000);
  EXPECT_EQ(StoryStartingNow(db(), kTable), "");
  clock.Advance(9000 * 1000);
  EXPECT_EQ(StoryStartingNow(db(), kTable), "T2");
  EXPECT_EQ(SecondsUntilNextStart(db(), kTable), -1);  // the current second never counts
  EXPECT_EQ(SecondsUntilNextStart(dir_ / "missing.db", kTable), -1);
}

// The service watchdog reads the player's progress: on the real clock an idle player
// notes it at least every second, and one held still by the test seam notes none.
TEST(PlayerProgress, IsNotedAtEveryWaitUntilThePlayerIsHeldStill) {
  struct Case {
    int stallAfterSeconds;
    bool moves;
  } cases[] = {{-1, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallAfterSeconds);
    TempDir dir;
    CreateStoryTable(dir / "play_control_info.db", kTable);
    RecordingBrowser browser;
    PlayerOptions options{dir / "play_control_info.db", kTable, dir.path()};
    options.stallAfterSeconds = c.stallAfterSeconds;
    PlayerThread player(&browser, options);
    const int64_t started = GetClock().SteadyMs();
    ASSERT_TRUE(player.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int64_t quietMs = GetClock().SteadyMs() - player.LastProgressSteadyMs();
    if (c.moves) {
      EXPECT_LE(quietMs, 1500);
    } else {
      EXPECT_GE(quietMs, 2000);
      EXPECT_LE(player.LastProgressSteadyMs() - started, 500);
    }
    player.RequestStop();
    player.Join();
  }
}

}  // namespace
}  // namespace tavrel::test
