// The start-up sequence of the terminal, in its fixed order:
//
//    1. the process-wide values (config.ini, the local address)
//    2. the status log's standard-output sink (in both modes)
//    3. the log lines of the mode (window or headless), the working directory and any
//       warnings about config.ini
//    4. the screen. Headless: the headless browser and a plain GLib main loop that
//       SIGTERM and SIGINT end. Window mode (no --headless, DISPLAY or WAYLAND_DISPLAY
//       set): GTK and the main window over the web view, shown full-screen
//       (app/window/window_app.h); when GTK opens no display, a log line says so and the
//       process ends with status 1 (a supervisor restarts it; --headless runs without)
//    5. window mode: the service state shown in the window's labels and buttons, and the
//       snapshot's screen source (the X root window on X11, the web view's own picture
//       on Wayland)
//    6. the service controls: status label "停止服务", start enabled, stop disabled, the
//       path label
//    7. the schedule database made usable (store/schedule_repair.h): a missing file, or
//       one without the table, gets the table; a file that is no database is moved aside
//       and a new one made
//    8. the purge of expired rows (when the table is usable), then the removal of the
//       temporary files of downloads an earlier run left unfinished (before any add can
//       run)
//    9. StartService: the command port (a failure is logged and the status label shows
//       "端口打开失败"; the terminal goes on)
//   10. the player thread, given the web view or the headless browser
//   11. timer 1 (expiry purge, every 6 hours), timer 2 (heartbeat, every 30 seconds)
//   12. the service manager told READY=1 with the command port's state, and its watchdog
//       fed from the main loop while the player moves (app/service_watchdog.h)
//
// Steps 6-12 run on the main loop's thread before the loop starts (in window mode once
// the window is shown), so the timers fire on that loop. The loop then runs until
// SIGTERM or SIGINT (or, in window mode, the window's exit: its keys, "关闭", "退出");
// the log is flushed and the process ends with _exit(0) (no static destructor runs
// under live threads).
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
