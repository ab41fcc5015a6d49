// The service manager's watchdog, fed from the main loop.
//
// When the terminal runs under a service manager that asks for a watchdog (WATCHDOG_USEC,
// platform/service_notify.h), a timer on the main loop sends "WATCHDOG=1" every half
// period while the player thread has noted progress within kPlayerStuckAfterMs
// (playback/player_thread.h). A frozen main loop sends nothing because its timer never
// fires; a stuck player is logged once and the pings stop. Either way the service
// manager ends and restarts the terminal one period later. Without a watchdog nothing is
// set up.
//
// Call once, on the main loop's thread, after the player has started. Calls GLib, the
// clock, the status log and platform/service_notify.h.
#ifndef TAVREL_APP_SERVICE_WATCHDOG_H_
#define TAVREL_APP_SERVICE_WATCHDOG_H_

namespace tavrel {

class PlayerThread;

// Starts the pings for `player` (not owned; lives until the process ends). Returns false,
// and sets up nothing, when no watchdog is asked for.
bool StartServiceWatchdog(const PlayerThread* player);

}  // namespace tavrel

#endif  // TAVREL_APP_SERVICE_WATCHDOG_H_
