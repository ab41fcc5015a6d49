// The heartbeat: every 30 seconds the terminal tells the central server that it is alive
// with one short HTTP request on a new connection; the reply is read once and ignored.
//
// The request line carries the heartbeat URL composed at start (Values().heartbeatUrl);
// the address connected to and the Host line follow config.ini's [Server] IP and Port,
// read anew at every beat. Failures are silent. Every wait is bounded, because the beat
// runs on the main loop's thread. Calls the download socket layer and config/; called
// by the timer duty (timers.h). Thread-safe (no shared state).
#ifndef TAVREL_PLAYBACK_HEARTBEAT_H_
#define TAVREL_PLAYBACK_HEARTBEAT_H_

#include <string>

#include "config/settings.h"

namespace tavrel {

// Bounds of one beat, well under the 30-second period: a central server that accepts
// and never answers holds the main loop for at most about the sum of these.
inline constexpr int kHeartbeatConnectTimeoutMs = 2000;
inline constexpr int kHeartbeatSendTimeoutMs = 2000;
inline constexpr int kHeartbeatReceiveTimeoutMs = 2000;
// The reply is read with one receive of at most this many bytes.
inline constexpr int kHeartbeatReplyBytes = 256;

// The request text: seven lines, each ending with CR LF, then an empty line. The central
// server matches these lines as they are, the User-Agent and the Keep-Alive included.
std::string HeartbeatRequest(const std::string& heartbeatUrl, const std::string& ip,
                             const std::string& port);

// One beat: reads IP and Port from `configPath`, connects to IP (dotted IPv4, never a
// name lookup) on Port, sends the whole request (however long), receives once and
// closes. Returns true when the whole request was sent; false when IP or Port is not
// usable, or the connection or the send failed. Nothing is logged.
bool SendHeartbeatTo(const std::string& heartbeatUrl, const std::string& configPath);

// The terminal's beat: SendHeartbeatTo(Values().heartbeatUrl, kConfigFile).
void SendHeartbeat();

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_HEARTBEAT_H_
