// The player's three questions to the schedule: which immediate story runs now, how far
// away is the next timed start today, and which timed story starts in this very second.
//
// Free functions on the database file and table their caller names; each reads the clock
// (GetClock()) and the store anew. Thread-safe. Called by the player thread.
#ifndef TAVREL_PLAYBACK_PLAYER_QUERIES_H_
#define TAVREL_PLAYBACK_PLAYER_QUERIES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "store/story_record.h"

namespace tavrel {

// The immediate story to show now, judged over every immediate row (PLAY_MODE 9): the
// one added last (the highest ID, the one /add.do showed) among those whose end (date end
// plus stop time) lies in the future. A row that ended earlier the same day (the purge
// keeps it until the next day) or an older running row never hides a newer running one.
struct RunningImmediate {
  StoryRecord story;
  int32_t remaining = 0;  // seconds until its end, > 0
};

// Fills `running` and returns true when an immediate story runs now. Rows whose end cannot
// be read (empty or out-of-range date or time) never run; each is handed with the reason
// to `unreadable` when one is given. Never throws ScheduleTimeError.
// Precondition: running != nullptr.
bool FindRunningImmediate(
    const std::string& db, const std::string& table, RunningImmediate* running,
    const std::function<void(const StoryRecord&, const std::string& reason)>& unreadable = {});

// True when FindRunningImmediate finds a story.
bool IsImmediateRunning(const std::string& db, const std::string& table);

// Seconds from now to the nearest start later today among the timed stories (PLAY_MODE
// 1), or -1 when there is none. Starts at or before the current second never count, and
// nothing looks past midnight.
int32_t SecondsUntilNextStart(const std::string& db, const std::string& table);

// The story id of the timed story whose start is the current second, "" when none. When
// several start in this second, the last in START order wins.
std::string StoryStartingNow(const std::string& db, const std::string& table);

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_PLAYER_QUERIES_H_
