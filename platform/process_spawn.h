// Starting helper programs detached from the terminal: the power commands and
// RestartApp.sh. A child gets its own session, default signal dispositions, an empty
// signal mask and /dev/null as standard input, output and error; it inherits the working
// directory and no descriptor of the terminal (they are all close-on-exec). Every child
// is reaped, either by WaitForChild or by a background thread (ReapChildInBackground), so
// none is left a zombie.
//
// Called by app/machine_control. Calls posix_spawn and waitpid. Thread-safe.
#ifndef TAVREL_PLATFORM_PROCESS_SPAWN_H_
#define TAVREL_PLATFORM_PROCESS_SPAWN_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tavrel {

// Starts argv[0] (a path) with `argv`; `extraEnv` is added to (or replaces entries of)
// the terminal's environment. Returns the child's id, or -1 when it could not be started.
// Precondition: !argv.empty().
pid_t SpawnDetached(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& extraEnv = {});

// Waits at most `timeoutMs` for `pid` to end. True when it ended (and was reaped); false
// on time-out, in which case the child is handed to a background reaper.
bool WaitForChild(pid_t pid, int timeoutMs);

// Reaps `pid` on a detached thread whenever it ends.
void ReapChildInBackground(pid_t pid);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_PROCESS_SPAWN_H_
