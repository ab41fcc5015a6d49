// sd_notify and sd_watchdog_enabled behind service_notify.h.
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdlib>

namespace tavrel {
namespace {

// A status is one line of the notify message.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

void Send(const std::string& message) {
  // unset_environment = 0: later messages (the watchdog's) use the same socket.
  sd_notify(0, message.c_str());
}

}  // namespace

void NotifyServiceReady(const std::string& status) {
  Send("READY=1\nSTATUS=" + OneLine(status));
}

void NotifyServiceStatus(const std::string& status) {
  Send("STATUS=" + OneLine(status));
}

void NotifyServiceWatchdog() {
  Send("WATCHDOG=1");
}

uint64_t ServiceWatchdogPeriodUs() {
  // Pings without a socket to send them to would be nothing but a timer.
  if (std::getenv("NOTIFY_SOCKET") == nullptr) return 0;
  uint64_t usec = 0;
  return sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
}

}  // namespace tavrel
