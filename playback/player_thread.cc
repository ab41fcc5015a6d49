// The player thread's loop. Calls the store, the time arithmetic, the content address,
// the status log and the browser; never the toolkit.
//
// A pass:
//   any = HasAnyStory; rotation = LoadStoriesByMode(0)
//   no story at all         -> wait 1 s
//   rotation stories stored -> RotationWalk (i = 0 .. n-1)
//   otherwise               -> IdleStep
//   a pass that waited nothing pauses kQuietPassPauseMs.
#include "playback/player_thread.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/status_log.h"
#include "playback/content_address.h"
#include "playback/player_queries.h"
#include "playback/schedule_time.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// Attempts and pause for starting the thread.
constexpr int kStartAttempts = 5;
constexpr auto kStartRetryPause = std::chrono::seconds(1);
// Bound on the remembered lines of skipped stories (each logged once).
constexpr size_t kMaxRememberedSkips = 256;

std::string CurrentDirectory() {
  std::string dir(PATH_MAX, '\0');
  if (getcwd(dir.data(), dir.size()) == nullptr) return "";
  dir.resize(dir.find('\0'));
  return dir;
}

}  // namespace

PlayerThread::PlayerThread(Browser* screen, PlayerOptions options)
    : screen_(screen), options_(std::move(options)) {}

PlayerThread::~PlayerThread() {
  RequestStop();
  Join();
}

bool PlayerThread::Start() {
  assert(!thread_.joinable());
  const int64_t now = GetClock().SteadyMs();
  progressMs_.store(now, std::memory_order_relaxed);
  if (options_.stallAfterSeconds >= 0) stallAtMs_ = now + options_.stallAfterSeconds * 1000LL;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error& e) {
      LogLine(Gbk("播放线程启动失败：") + e.what());
      std::this_thread::sleep_for(kStartRetryPause);
    }
  }
  return false;
}

void PlayerThread::RequestStop() {
  stopping_.store(true, std::memory_order_release);
}

void PlayerThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void PlayerThread::Run() noexcept {
  try {
    workDir_ = options_.workDir.empty() ? CurrentDirectory() : options_.workDir;
    Navigate(kBlankPage);
  } catch (...) {
    // Nothing thrown here is worth ending the player for; the loop goes on.
  }
  while (!Stopping()) {
    NoteProgress();
    try {
      RunPass();
    } catch (const std::exception& e) {
      // Playback goes on: a signage screen must not freeze on one failure.
      if (lastFailure_ != e.what()) {
        lastFailure_ = e.what();
        try {
          LogLine(Gbk("播放出错：") + e.what());
        } catch (...) {
        }
      }
      WaitMs(kFailedPassPauseMs);
    } catch (...) {
      WaitMs(kFailedPassPauseMs);
    }
  }
}

void PlayerThread::RunPass() {
  waitedMs_ = 0;
  const std::string& db = options_.databaseFile;
  const std::string& table = options_.tableName;
  const bool any = HasAnyStory(db, table);
  std::vector<StoryRecord> rotation;
  const bool haveRotation = LoadStoriesByMode(db, table, kRotationStory, &rotation);
  if (!any) {
    WaitMs(kEmptyStorePollMs);
    return;
  }
  if (haveRotation) {
    RotationWalk(rotation);
  } else {
    IdleStep();
  }
  if (waitedMs_ == 0) WaitMs(kQuietPassPauseMs);
}

void PlayerThread::RotationWalk(const std::vector<StoryRecord>& rotation) {
  size_t i = 0;
  while (i < rotation.size() && !Stopping()) {
    NoteProgress();
    // Within one second the answers for the immediate and the timed story stay the same
    // once both were "nothing": steps over stories outside their windows skip the queries.
    const int64_t second = GetClock().Now();
    if (second != quietSecond_) {
      if (ShowImmediateIfRunning()) continue;
      if (ShowTimedIfStarting()) continue;
      quietSecond_ = second;
    }
    const StoryRecord& story = rotation[i];
    if (!IsRuleActiveNow(TimeRule::FromRecord(story))) {
      ++i;
      continue;
    }
    const int32_t next = SecondsUntilNextStart(options_.databaseFile, options_.tableName);
    int64_t wait = story.runtime;
    if (next != -1 && next <= story.runtime) wait = next;
    if (wait > 0 || !ShownThisSecond(story.storyId)) Show(story, wait);
    ++i;
  }
}

void PlayerThread::IdleStep() {
  if (ShowImmediateIfRunning()) return;
  if (ShowTimedIfStarting()) return;
  // Blank the screen once; navigating every second would only cost the web view work.
  if (screen_.LastUrl() != kBlankPage) Navigate(kBlankPage);
  IdleWait();
}

bool PlayerThread::ShowImmediateIfRunning() {
  RunningImmediate running;
  const bool found = FindRunningImmediate(
      options_.databaseFile, options_.tableName, &running,
      [this](const StoryRecord& row, const std::string& reason) {
        // An end that cannot be read: this story never runs, and the rest plays on.
        LogOnce(Gbk("插播节目的结束时间无效，不予播放：") + row.storyId + " (" + reason + ")");
      });
  if (!found) return false;
  return Show(running.story, running.remaining);
}

bool PlayerThread::ShowTimedIfStarting() {
  const int64_t second = GetClock().Now();
  const std::string id = StoryStartingNow(options_.databaseFile, options_.tableName);
  if (id.empty()) return false;
  // A timed story is shown once in its second, also when its run time is 0.
  if (id == lastTimedId_ && second == lastTimedSecond_) return false;
  StoryRecord story;
  if (!LoadStory(options_.databaseFile, options_.tableName, id, &story)) return false;
  lastTimedId_ = id;
  lastTimedSecond_ = second;
  return Show(story, story.runtime);
}

bool PlayerThread::Show(const StoryRecord& story, int64_t waitSeconds) {
  // The add command refuses such pages; a row stored by an older version may still hold one.
  if (!PageInContentTree(workDir_, story.url)) {
    LogOnce(Gbk("节目页面不在内容目录内，不予播放：") + story.storyId + " (" + story.url + ")");
    return false;
  }
  if (!Stopping()) {
    NoteProgress();
    screen_.ShowStory(ContentAddress(workDir_, story.url), story.storyId);
  }
  // Negative run times and remaining times wait nothing; very long ones are capped.
  WaitSeconds(std::clamp<int64_t>(waitSeconds, 0, kMaxWaitSeconds));
  return true;
}

void PlayerThread::Navigate(const std::string& url) {
  if (Stopping()) return;
  NoteProgress();
  screen_.Navigate2(url);
}

void PlayerThread::NoteProgress() {
  const int64_t now = GetClock().SteadyMs();
  if (stallAtMs_ >= 0 && now >= stallAtMs_) {
    LogLine("player held still (test seam)");
    while (!Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  progressMs_.store(now, std::memory_order_relaxed);
}

void PlayerThread::WaitMs(int64_t ms) {
  waitedMs_ += ms;
  while (ms > 0 && !Stopping()) {
    const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(ms, kWaitSliceMs));
    GetClock().SleepMs(slice);
    NoteProgress();
    ms -= slice;
  }
}

void PlayerThread::WaitSeconds(int64_t seconds) {
  if (seconds <= 0) return;
  waitedMs_ += seconds * 1000;
  Clock& clock = GetClock();
  const int64_t wall = clock.NowMs();
  const int64_t steady = clock.SteadyMs();
  const int64_t second = wall >= 0 ? wall / 1000 : (wall - 999) / 1000;
  const int64_t deadline = steady + ((second + seconds) * 1000 + kDueSecondMarginMs - wall);
  const int64_t offset = wall - steady;  // moves only when the wall clock is stepped
  while (!Stopping()) {
    const int64_t now = clock.SteadyMs();
    if (now >= deadline) return;
    clock.SleepUntilSteadyMs(std::min<int64_t>(deadline, now + kWaitSliceMs));
    NoteProgress();
    const int64_t step = clock.NowMs() - clock.SteadyMs() - offset;
    if (step > kClockStepMs || step < -kClockStepMs) {
      LogLine(Gbk("系统时间跳变 ") + std::to_string(step / 1000) + Gbk(" 秒，重新安排播放"));
      return;
    }
  }
}

// True when the rotation story `storyId`, which waits nothing, was shown in this second
// already; otherwise notes it as shown now.
bool PlayerThread::ShownThisSecond(const std::string& storyId) {
  const int64_t second = GetClock().Now();
  if (second != zeroWaitSecond_) {
    zeroWaitSecond_ = second;
    zeroWaitShown_.clear();
  }
  return !zeroWaitShown_.insert(storyId).second;
}

void PlayerThread::IdleWait() {
  const int64_t second = GetClock().Now();
  for (uint32_t waited = 0; waited < kIdleWaitMaxMs && !Stopping(); waited += kIdleSliceMs) {
    GetClock().SleepMs(kIdleSliceMs);
    NoteProgress();
    waitedMs_ += kIdleSliceMs;
    if (GetClock().Now() != second) break;
  }
}

void PlayerThread::LogOnce(const std::string& line) {
  if (loggedOnce_.count(line) != 0) return;
  if (loggedOnce_.size() >= kMaxRememberedSkips) loggedOnce_.clear();
  loggedOnce_.insert(line);
  LogLine(line);
}

}  // namespace tavrel
