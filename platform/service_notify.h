// Messages to the service manager that started the terminal (systemd's notify protocol,
// through libsystemd's sd_notify): readiness, a one-line status and watchdog pings.
//
// Every call is a no-op when the process was not started with NOTIFY_SOCKET (a terminal
// run by hand, in a test without a socket), and a failed send is ignored: the terminal
// never depends on the service manager listening. Thread-safe. Called by app/ (start-up
// and its watchdog timer).
#ifndef TAVREL_PLATFORM_SERVICE_NOTIFY_H_
#define TAVREL_PLATFORM_SERVICE_NOTIFY_H_

#include <cstdint>
#include <string>

namespace tavrel {

// "READY=1" with "STATUS=<status>": the start-up has finished.
void NotifyServiceReady(const std::string& status);
// "STATUS=<status>" (one line, UTF-8; a line end is replaced by a blank).
void NotifyServiceStatus(const std::string& status);
// "WATCHDOG=1": the terminal is alive.
void NotifyServiceWatchdog();
// The watchdog period the service manager asks for (WATCHDOG_USEC, when WATCHDOG_PID is
// unset or names this process), in microseconds; 0 when there is no watchdog or no
// NOTIFY_SOCKET.
uint64_t ServiceWatchdogPeriodUs();

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_SERVICE_NOTIFY_H_
