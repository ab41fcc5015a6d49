// The timer duties. Calls the store's purge, the heartbeat and config/'s local address
// refresh.
#include "playback/timers.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "config/settings.h"
#include "playback/heartbeat.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// Set while a beat runs in the background, so that a central server that never answers
// (or a slow address lookup) never piles up threads: the next timer tick finds it set and
// leaves that beat out. A plain atomic, so that a beat still running at exit touches
// nothing that static destruction has torn down.
std::atomic<bool> g_beating{false};

// The heartbeat, then a refresh of the cached local address, on a thread of their own:
// a beat may wait seconds for a silent central server, and the main loop draws the window.
void BeatInBackground() {
  bool expected = false;
  if (!g_beating.compare_exchange_strong(expected, true)) return;
  try {
    std::thread([] {
      try {
        SendHeartbeat();
      } catch (...) {
        // A failed beat is silent; the next one comes at the next tick.
      }
      try {
        Values().RefreshLocalAddress();
      } catch (...) {
        // The cached address stays as it was.
      }
      g_beating.store(false);
    }).detach();
  } catch (...) {
    g_beating.store(false);  // no thread now; the next beat tries again
  }
}

}  // namespace

void PurgeExpiredStoriesNow() {
  PurgeExpiredStories(Values().databaseFile, Values().tableName);
}

void RunTimerDuty(int id) {
  try {
    if (id == kPurgeTimerId) {
      PurgeExpiredStoriesNow();
    } else if (id == kHeartbeatTimerId) {
      BeatInBackground();
    }
  } catch (...) {
    // A failed duty ends quietly; the timers keep running.
  }
}

void WaitForBackgroundHeartbeat() {
  while (g_beating.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tavrel
