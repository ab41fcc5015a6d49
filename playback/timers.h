// The two duties of the main loop's timers: timer 1 purges expired stories every six
// hours, timer 2 sends the heartbeat every 30 seconds and then refreshes the cached local
// address. app/ adds both timers to the main loop with these ids and periods and calls
// RunTimerDuty from them; it also purges once at start-up.
//
// RunTimerDuty runs on the main loop's thread and never throws. The beat runs on a thread
// of its own, at most one at a time, so that an unreachable or silent central server never
// holds up the window: a tick that finds the last beat still running leaves its beat out.
#ifndef TAVREL_PLAYBACK_TIMERS_H_
#define TAVREL_PLAYBACK_TIMERS_H_

#include <cstdint>

namespace tavrel {

inline constexpr int kPurgeTimerId = 1;
inline constexpr uint32_t kPurgePeriodMs = 21600000;  // 6 hours
inline constexpr int kHeartbeatTimerId = 2;
inline constexpr uint32_t kHeartbeatPeriodMs = 30000;  // 30 seconds

// Timer 1: PurgeExpiredStories on the terminal's database and table. Timer 2: starts the
// heartbeat and the refresh of the local address in the background and returns. Other
// ids do nothing.
void RunTimerDuty(int id);

// Returns once no beat runs in the background (for tests).
void WaitForBackgroundHeartbeat();

// The expiry purge alone (start-up and timer 1).
void PurgeExpiredStoriesNow();

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_TIMERS_H_
