// The machine controls the command port reaches: "/shutdown.do" and "/restart.do" ask the
// system to power off or reboot, and a successful "/clear.do" restarts the terminal. The
// server does not know how: start-up hands in the real controls (app/machine_control.h),
// tests hand in harmless ones. Each is called on a connection thread before (power) or
// after (restart) the reply is written, so it must be safe to call from any thread; an
// empty function does nothing.
#ifndef TAVREL_SERVER_MACHINE_HOOKS_H_
#define TAVREL_SERVER_MACHINE_HOOKS_H_

#include <functional>

namespace tavrel {

struct MachineHooks {
  std::function<void()> shutDownMachine;  // "/shutdown.do"; returns once the system has it
  std::function<void()> rebootMachine;    // "/restart.do"; returns once the system has it
  std::function<void()> restartProgram;   // after "/clear.do" emptied the schedule
};

// Calls `hook` when it is set.
inline void RunMachineHook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace tavrel

#endif  // TAVREL_SERVER_MACHINE_HOOKS_H_
