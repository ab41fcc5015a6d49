// The player's three questions to the schedule: is the immediate story running, how far
// away is the next timed start today, and which timed story starts in this very second.
//
// Free functions on the database file and table their caller names; each reads the clock
// (GetClock()) and the store anew. Thread-safe. Called by the player thread.
#ifndef TAVREL_PLAYBACK_PLAYER_QUERIES_H_
#define TAVREL_PLAYBACK_PLAYER_QUERIES_H_

#include <cstdint>
#include <string>

namespace tavrel {

// True when the table holds an immediate story (PLAY_MODE 9) and its end (date end plus
// stop time) lies in the future. An immediate story whose end cannot be read (empty or
// out-of-range date or time) counts as not running; this never throws.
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
