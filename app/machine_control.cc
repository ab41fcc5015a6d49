// Machine control over detached helper processes.
#include "app/machine_control.h"

#include <unistd.h>

#include "config/settings.h"
#include "platform/process_spawn.h"

namespace tavrel {

// Left empty: nothing is needed before the power commands here.
void EnableShutdownPrivilege() {}

void RunPowerCommand(const std::string& command) {
  if (command.empty()) return;
  pid_t pid = SpawnDetached({"/bin/sh", "-c", command});
  // A pid of 0 or less means no process was spawned, so there is nothing to wait for.
  if (pid > 0) WaitForChild(pid, kPowerCommandWaitMs);
}

void ShutDownMachine() {
  RunPowerCommand(Values().terminal.shutdownCommand);
}

void RebootMachine() {
  RunPowerCommand(Values().terminal.rebootCommand);
}

void RestartProgram() {
  pid_t pid = SpawnDetached({"/bin/sh", "RestartApp.sh"},
                            {{"TAVREL_PID", std::to_string(static_cast<long>(getpid()))}});
  // The child is reaped in the background, so this call returns at once.
  if (pid > 0) ReapChildInBackground(pid);
}

}  // namespace tavrel
