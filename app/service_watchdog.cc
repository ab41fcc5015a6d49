// The watchdog timer of service_watchdog.h.
#include "app/service_watchdog.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/service_notify.h"
#include "platform/status_log.h"
#include "playback/player_thread.h"

namespace tavrel {
namespace {

// The shortest ping period taken, whatever the service manager asks.
constexpr uint64_t kMinPingPeriodMs = 100;

struct Watchdog {
  const PlayerThread* player;
  // Set when a stall is logged so it is logged only once; cleared when progress resumes, so a
  // later stall is logged again.
  bool stuckLogged = false;
};

gboolean OnWatchdogTimer(gpointer data) {
  auto* w = static_cast<Watchdog*>(data);
  const int64_t quietMs = GetClock().SteadyMs() - w->player->LastProgressSteadyMs();
  if (quietMs <= kPlayerStuckAfterMs) {
    w->stuckLogged = false;
    NotifyServiceWatchdog();
  } else if (!w->stuckLogged) {
    w->stuckLogged = true;
    const std::string line = "player stuck for " + std::to_string(quietMs / 1000) +
                             " s: watchdog pings stop, the service manager restarts the terminal";
    LogLine(line);
    NotifyServiceStatus(line);
  }
  // The timer keeps running after a stall, so pings resume once the player moves again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool StartServiceWatchdog(const PlayerThread* player) {
  const uint64_t periodUs = ServiceWatchdogPeriodUs();
  if (periodUs == 0) return false;
  // Half the watchdog period in ms, at least 100: WATCHDOG_USEC 30000000 gives 15000 ms, while
  // 150000 gives 75 and so becomes 100.
  const uint64_t pingMs = std::max<uint64_t>(periodUs / 2 / 1000, kMinPingPeriodMs);
  auto* w = new Watchdog{player};  // lives until the process ends, as the timer does
  // The period is clamped to G_MAXUINT before the cast to guint.
  g_timeout_add(static_cast<guint>(std::min<uint64_t>(pingMs, G_MAXUINT)), OnWatchdogTimer, w);
  // The first ping goes out now rather than one timer period later.
  NotifyServiceWatchdog();
  LogLine("watchdog: a ping every " + std::to_string(pingMs) + " ms while the player moves");
  return true;
}

}  // namespace tavrel
