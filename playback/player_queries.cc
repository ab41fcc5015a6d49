// The player's questions to the schedule. Calls the store and the time arithmetic.
#include "playback/player_queries.h"

#include <vector>

#include "playback/schedule_time.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

bool IsImmediateRunning(const std::string& db, const std::string& table) {
  if (!HasImmediateStory(db, table)) return false;
  try {
    return SecondsUntilImmediateEnd(db, table) > 0;
  } catch (const ScheduleTimeError&) {
    return false;  // an end that cannot be read never runs
  }
}

int32_t SecondsUntilNextStart(const std::string& db, const std::string& table) {
  std::vector<StoryRecord> timed;
  if (!LoadStoriesByMode(db, table, kTimedStory, &timed)) return -1;
  const int32_t now = SecondsOfDay(GetNowStamp().time);
  int32_t best = kSecondsPerDay;
  bool found = false;
  for (const StoryRecord& story : timed) {
    const int32_t d = SecondsOfDay(story.start) - now;
    if (d > 0 && d < best) best = d;
    if (d > 0) found = true;
  }
  return found ? best : -1;
}

std::string StoryStartingNow(const std::string& db, const std::string& table) {
  const NowStamp now = GetNowStamp();
  std::vector<StoryRecord> timed;
  if (!LoadStoriesByMode(db, table, kTimedStory, &timed)) return "";
  std::string id;
  for (const StoryRecord& story : timed) {
    if (SameSecond(story.start, now.time)) id = story.storyId;
  }
  return id;
}

}  // namespace tavrel
