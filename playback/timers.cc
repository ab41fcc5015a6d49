// The timer duties. Calls the store's purge, the heartbeat and config/'s local address
// refresh.
#include "playback/timers.h"

#include <atomic>
#include <exception>
#include <thread>

#include "config/settings.h"
#include "playback/heartbeat.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// Set while a refresh thread runs, so a slow name lookup never piles up threads.
std::atomic<bool> g_refreshing{false};

void RefreshLocalAddressInBackground() {
  bool expected = false;
  if (!g_refreshing.compare_exchange_strong(expected, true)) return;
  try {
    std::thread([] {
      try {
        Values().RefreshLocalAddress();
      } catch (...) {
        // The cached address stays as it was.
      }
      g_refreshing.store(false);
    }).detach();
  } catch (...) {
    g_refreshing.store(false);  // no thread now; the next beat tries again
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
      SendHeartbeat();
      RefreshLocalAddressInBackground();
    }
  } catch (...) {
    // A failed duty ends quietly; the timers keep running.
  }
}

}  // namespace tavrel
