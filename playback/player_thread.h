// PlayerThread: the thread that decides, for as long as the terminal runs, which story
// the screen shows and for how long.
//
// Each pass of its loop reads the schedule store, and each step of a pass picks, highest
// first:
//   1. the immediate story (PLAY_MODE 9), while its end lies in the future, shown for all
//      of its remaining time; of several running, the one added last;
//   2. the timed story (PLAY_MODE 1) whose start is this very second, shown for its run
//      time;
//   3. the next rotation story (PLAY_MODE 0, ID order) that its day plan and time window
//      admit, shown for its run time, cut short so that the player is awake in the
//      second of the next timed start today.
// 1 and 2 use up no rotation turn: rotation resumes with the story that was due. Rotation
// stories are loaded once per pass; immediate and timed stories are checked at every
// step. With no rotation story stored, the idle step shows 1 or 2, or a blank screen
// until the next second. An empty store is polled every second.
//
// Every wait goes through GetClock(), so a virtual clock plays hours in milliseconds. Calls the
// store, the time arithmetic, the status log and the browser. Started once by app/ at start-up and
// never stopped there; tests stop it.
#ifndef TAVREL_PLAYBACK_PLAYER_THREAD_H_
#define TAVREL_PLAYBACK_PLAYER_THREAD_H_

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "playback/tracking_browser.h"
#include "store/story_record.h"

namespace tavrel {

// Longest wait the player takes: 49 days in milliseconds still fits the 32-bit sleep.
inline constexpr int64_t kMaxWaitSeconds = 49LL * 24 * 3600;
// Poll period of an empty store.
inline constexpr uint32_t kEmptyStorePollMs = 1000;
// Pause after a pass that waited nothing (rotation stories stored but none admitted now,
// or only run times of 0): short enough that every second is still observed, so timed
// stories start in their second, long enough not to burn a core re-reading the store.
// A rotation story of run time 0 is navigated to at most once a second all the same: a
// reload at every pass would keep the web view busy for nothing.
inline constexpr uint32_t kQuietPassPauseMs = 200;
// The idle step's wait: until the clock's next second, looking every slice, at most one
// second, so a story added meanwhile starts within a second.
inline constexpr uint32_t kIdleSliceMs = 200;
inline constexpr uint32_t kIdleWaitMaxMs = 1000;
// A story's wait is aimed at an instant, not summed from sleeps: the start of its due
// second plus this margin, on the steady clock. Inside the due second, so that the next
// step (a timed start) runs in it even when it wakes a little late; late enough that the
// clock already reads that second.
inline constexpr int64_t kDueSecondMarginMs = 5;
// Long waits look up at least this often: for a stop request and for a step of the wall
// clock.
inline constexpr uint32_t kWaitSliceMs = 1000;
// A wall clock that moved this much more or less than the steady clock during one slice
// was stepped (NTP, an operator): the wait ends and the player reads the schedule again,
// so an hour's step neither keeps it asleep for that hour nor skips what is now due.
inline constexpr int64_t kClockStepMs = 500;
// Pause after a pass that failed unexpectedly (for example out of memory).
inline constexpr uint32_t kFailedPassPauseMs = 1000;
// The player notes its progress at every pass, every rotation step, every navigation and
// every wake of a wait (at least once per kWaitSliceMs). Between two notes lie at most
// one slice and the store queries of one step (three, each of which may wait the store's
// busy time-out of 5 s), so a player that noted nothing for this long is stuck: the
// service watchdog (app/) stops its pings then. About twice the worst legitimate gap.
inline constexpr int64_t kPlayerStuckAfterMs = 30000;

struct PlayerOptions {
  std::string databaseFile = "play_control_info.db";
  std::string tableName = "play_control_info";
  // Absolute working directory under which the content tree lies ("" = the process's
  // current directory, read once when the thread starts).
  std::string workDir;
  // Tests only (the watchdog's test): when 0 or more, the thread stops making progress
  // this many seconds after it started, as a player stuck in a call would, until it is
  // asked to stop. -1: never.
  int stallAfterSeconds = -1;
};

class PlayerThread {
 public:
  // `screen` is not owned and must outlive this object.
  PlayerThread(Browser* screen, PlayerOptions options);
  ~PlayerThread();  // RequestStop() and Join()
  PlayerThread(const PlayerThread&) = delete;
  PlayerThread& operator=(const PlayerThread&) = delete;

  // Starts the thread; a failed start is logged and retried after a pause (a few times).
  // Returns false when the thread could not be started. Call once.
  bool Start();
  // Asks the loop to end at its next wait or navigation. Any thread, also the player's.
  void RequestStop();
  // Waits for the thread to end (after RequestStop). Not from the player thread.
  void Join();

  // The browser every other navigator (the add command) should use, so that the player
  // knows what the screen shows. Thread-safe.
  Browser& browser() { return screen_; }

  // GetClock().SteadyMs() when the player last noted progress (see kPlayerStuckAfterMs);
  // the time of Start() before the thread's first note. Thread-safe.
  int64_t LastProgressSteadyMs() const { return progressMs_.load(std::memory_order_relaxed); }

 private:
  void Run() noexcept;
  void RunPass();
  void RotationWalk(const std::vector<StoryRecord>& rotation);
  void IdleStep();
  bool ShowImmediateIfRunning();
  bool ShowTimedIfStarting();
  // Shows the story's page and waits; false (nothing shown, nothing waited) for a page
  // outside the content tree, which is logged once.
  bool Show(const StoryRecord& story, int64_t waitSeconds);
  void Navigate(const std::string& url);
  void WaitMs(int64_t ms);
  // Waits until the start of the second `seconds` after the current one (nothing for 0 or
  // less); ends early on a stop request or a step of the wall clock.
  void WaitSeconds(int64_t seconds);
  void IdleWait();
  bool ShownThisSecond(const std::string& storyId);
  // Logs `line` unless it was logged before (a story skipped at every step is logged once).
  void LogOnce(const std::string& line);
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Notes that the loop moves on (and holds the thread once the stall of the test seam
  // is due).
  void NoteProgress();

  TrackingBrowser screen_;
  const PlayerOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> progressMs_{0};
  int64_t stallAtMs_ = -1;  // steady time of the test seam's stall; set before the thread runs
  std::thread thread_;

  // Player thread only.
  std::string workDir_;
  int64_t waitedMs_ = 0;                 // waits of the current pass
  int64_t quietSecond_ = -1;             // second in which neither 1 nor 2 was due
  std::string lastTimedId_;              // timed story shown last ...
  int64_t lastTimedSecond_ = -1;         // ... in this second
  int64_t zeroWaitSecond_ = -1;          // second of ...
  std::set<std::string> zeroWaitShown_;  // ... the rotation stories shown without a wait
  std::set<std::string> loggedOnce_;     // lines of skipped stories already logged
  std::string lastFailure_;              // last unexpected failure logged
};

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_PLAYER_THREAD_H_
