// Machine and program control: shut the display PC down, reboot it, restart the
// terminal. The menu, the keys and the command port reach them.
//
// - ShutDownMachine / RebootMachine run `[Terminal] ShutdownCommand` / `RebootCommand`
//   (config.ini; "systemctl poweroff" / "systemctl reboot" by default) through
//   `/bin/sh -c` in the working directory, detached, without force. They return once
//   the command has ended (it only queues the request with the system) or after
//   kPowerCommandWaitMs, so a reply written afterwards follows the request. The result
//   is ignored; an empty command runs nothing.
// - RestartProgram runs `/bin/sh RestartApp.sh` in the working directory with TAVREL_PID
//   set to the terminal's process id, and returns at once: the script waits for the
//   terminal to end before it starts it again. A missing script leaves the terminal
//   running.
// - EnableShutdownPrivilege has nothing to do here: the system's policy decides.
//
// Calls platform/process_spawn and config/ (the commands). Thread-safe.
#ifndef TAVREL_APP_MACHINE_CONTROL_H_
#define TAVREL_APP_MACHINE_CONTROL_H_

#include <string>

namespace tavrel {

// How long a power command may take before the caller goes on without it (ms).
inline constexpr int kPowerCommandWaitMs = 5000;

void EnableShutdownPrivilege();
void ShutDownMachine();
void RebootMachine();
void RestartProgram();

// Runs `command` through /bin/sh -c as the power commands do (used by them and tests).
void RunPowerCommand(const std::string& command);

}  // namespace tavrel

#endif  // TAVREL_APP_MACHINE_CONTROL_H_
