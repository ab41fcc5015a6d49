// The player's questions to the schedule. Calls the store and the time arithmetic.
#include "playback/player_queries.h"

#include <cassert>
#include <utility>
#include <vector>

#include "playback/schedule_time.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// Starting value of best; only a positive difference below one day can replace it, and found
// records whether one did.
constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

bool FindRunningImmediate(
    const std::string& db, const std::string& table, RunningImmediate* running,
    const std::function<void(const StoryRecord&, const std::string& reason)>& unreadable) {
  assert(running != nullptr);
  std::vector<StoryRecord> rows;  // ID ascending: the order they were added
  if (!LoadStoriesByMode(db, table, kImmediateStory, &rows)) return false;
  // Walks from the newest row back, so the first row still running is the one added last and older
  // rows are not looked at.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    int32_t remaining = 0;
    try {
      remaining = SecondsUntilStoryEnd(*row);
    } catch (const ScheduleTimeError& e) {
      if (unreadable) unreadable(*row, e.what());
      continue;  // an end that cannot be read never runs
    }
    if (remaining <= 0) continue;  // ended; the purge removes it later
    // Moving out of the local list is fine, because the function returns right after.
    running->story = std::move(*row);
    running->remaining = remaining;
    return true;
  }
  return false;
}

// No callback is passed, so unreadable rows go unreported here.
bool IsImmediateRunning(const std::string& db, const std::string& table) {
  RunningImmediate running;
  return FindRunningImmediate(db, table, &running);
}

int32_t SecondsUntilNextStart(const std::string& db, const std::string& table) {
  std::vector<StoryRecord> timed;
  if (!LoadStoriesByMode(db, table, kTimedStory, &timed)) return -1;
  const int32_t now = SecondsOfDay(GetNowStamp().time);
  int32_t best = kSecondsPerDay;
  bool found = false;
  for (const StoryRecord& story : timed) {
    // Example: now 10:00:00 (36000) and start 10:00:30 (36030) give d = 30; a start at 09:59:00
    // gives -60 and never counts.
    const int32_t d = SecondsOfDay(story.start) - now;
    if (d > 0 && d < best) best = d;
    if (d > 0) found = true;
  }
  return found ? best : -1;
}

std::string StoryStartingNow(const std::string& db, const std::string& table) {
  // The clock is read before the store query, so a slow query still compares against the second
  // the call began in.
  const NowStamp now = GetNowStamp();
  std::vector<StoryRecord> timed;
  if (!LoadStoriesByMode(db, table, kTimedStory, &timed)) return "";
  std::string id;
  for (const StoryRecord& story : timed) {
    // Each match overwrites id, so the last match in load order wins.
    if (SameSecond(story.start, now.time)) id = story.storyId;
  }
  return id;
}

}  // namespace tavrel
