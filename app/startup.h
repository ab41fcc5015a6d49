// The start-up sequence of the terminal, in its fixed order:
//
//   process start   1. the process-wide values (config.ini, the local address)
//                   -. the log's standard-output sink in headless mode; the mode line
//   window init     6. status label "停止服务", start enabled, stop disabled, path label
//                   7. the schedule table, when the database file is missing
//                   8. the purge of expired rows
//                   -. the temporary files of downloads an earlier run left unfinished
//                   9. StartService: the command port
//                  10. the player thread, given the browser
//                  11. timer 1 (expiry purge, 21600000 ms), timer 2 (heartbeat, 30000 ms)
//   then the GLib main loop runs until SIGTERM or SIGINT; the log is flushed and the
//   process ends with _exit(0) (no static destructor runs under live threads).
//
// (Steps 1-5 of the main window, the menus and the window itself belong to the window,
// which is not there yet: without --headless the terminal says so and runs headless.)
//
// Called by main.cc once, on the main thread, after the working directory is set.
#ifndef TAVREL_APP_STARTUP_H_
#define TAVREL_APP_STARTUP_H_

#include "app/command_line.h"

namespace tavrel {

// Runs the terminal; never returns.
[[noreturn]] void RunTerminal(const CommandLine& commandLine);

}  // namespace tavrel

#endif  // TAVREL_APP_STARTUP_H_
