// The start-up sequence and the main loop (see startup.h for the order).
//
// Both modes run the same steps: the window mode runs steps 6-12 once the window is
// shown (on the GTK thread, before its main loop), the headless mode runs them before a
// plain GLib main loop. Everything the steps create lives until _exit: the connection
// threads and the player hold it.
#include "app/startup.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/machine_control.h"
#include "app/service_watchdog.h"
#include "app/stdout_log_sink.h"
#include "config/settings.h"
#include "download/http_download.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/int_read.h"
#include "platform/service_notify.h"
#include "platform/status_log.h"
#include "playback/browser.h"
#include "playback/headless_browser.h"
#include "playback/player_thread.h"
#include "playback/schedule_time.h"
#include "playback/timers.h"
#include "server/command_server.h"
#include "server/machine_hooks.h"
#include "server/screen_source.h"
#include "server/service_state.h"
#include "store/schedule_repair.h"

#if TAVREL_HAVE_WINDOW
#include "app/window/tavrel_dlg.h"
#include "app/window/window_app.h"
#endif

namespace tavrel {
namespace {

// Exit status of a terminal whose display could not be opened.
constexpr int kExitNoDisplay = 1;

// Step 7: the schedule database made usable at every start. A missing file, or one
// without the table, gets the table; a file that is no database is moved aside and
// replaced; one that cannot be reached is left alone. Each outcome is logged as it is.
// True when the table can be used.
bool PrepareScheduleDatabase() {
  const ProcessValues& v = Values();
  const ScheduleRepair r = RepairScheduleDatabase(v.databaseFile, v.tableName, GetClock().Now());
  switch (r.outcome) {
    case ScheduleRepair::Outcome::kReady:
      return true;
    case ScheduleRepair::Outcome::kReplaced:
      LogLine("schedule database unreadable (" + r.error + "), moved aside: " + r.movedTo);
      [[fallthrough]];
    case ScheduleRepair::Outcome::kTableCreated:
      LogLine("schedule table created: " + v.databaseFile);
      return true;
    case ScheduleRepair::Outcome::kFailed:
      break;
  }
  LogLine("schedule table not available: " + v.databaseFile + " (" + r.error + ")" +
          (r.movedTo.empty() ? "" : "; the unreadable file was moved aside: " + r.movedTo));
  return false;
}

// Step 8: the expiry purge, logged as it went.
void PurgeExpiredStoriesAtStart(bool tableReady) {
  const ProcessValues& v = Values();
  std::string error = "the schedule table is not available";
  if (tableReady &&
      PurgeExpiredStoriesReporting(v.databaseFile, v.tableName, GetNowStamp().date, &error)) {
    LogLine("expired stories purged");
  } else {
    LogLine("expired stories not purged: " + error);
  }
}

// The temporary files of downloads that an earlier run left unfinished (it ended while
// writing them) are removed; the log says how many.
void RemoveUnfinishedDownloadsAtStart() {
  int failures = 0;
  const int removed = RemoveUnfinishedDownloads(&failures);
  LogLine("unfinished downloads removed: " + std::to_string(removed) +
          (failures > 0 ? ", " + std::to_string(failures) + " could not be removed" : ""));
}

// Step 10: the player thread, for the life of the process. A thread that cannot be
// started is logged and tried again after a pause.
void StartPlayerThread(PlayerThread* player) {
  constexpr unsigned kRetryPauseMs = 1000;
  while (!player->Start()) {
    LogLine(Gbk("播放线程启动失败，稍后重试"));
    GetClock().SleepMs(kRetryPauseMs);
  }
}

gboolean OnTimer(gpointer id) {
  RunTimerDuty(GPOINTER_TO_INT(id));
  return G_SOURCE_CONTINUE;
}

// What the command port's power and clear requests run: the machine controls of this
// program (the power commands of config.ini, RestartApp.sh).
MachineHooks CommandPortMachineHooks() {
  MachineHooks m;
  m.shutDownMachine = [] {
    EnableShutdownPrivilege();
    ShutDownMachine();
  };
  m.rebootMachine = [] {
    EnableShutdownPrivilege();
    RebootMachine();
  };
  m.restartProgram = &RestartProgram;
  return m;
}

// Tests only: TAVREL_TEST_STALL_PLAYER_AFTER_S holds the player still that many seconds
// (0 to 3600) after it starts, so that a test sees the watchdog's pings stop. -1 otherwise.
int PlayerStallSecondsForTests() {
  const char* v = std::getenv("TAVREL_TEST_STALL_PLAYER_AFTER_S");
  int64_t seconds = -1;
  if (v == nullptr || !ReadDecimal(v, 0, 3600, &seconds)) return -1;
  return static_cast<int>(seconds);
}

// Step 9's outcome as the panel, the log and the service manager see it; the status line
// for the service manager.
std::string ReportCommandPort(const CCommandServer& server, uint16_t port, ServiceState* state) {
  const std::string portText = "command port " + std::to_string(port);
  if (server.IsRunning()) return portText + " listening";
  const std::string line =
      portText + " could not be opened on " + Values().BindAddress() + ": running without it";
  LogLine(line);
  state->SetStatusLabel(Gbk("端口打开失败"));
  return line;
}

// What the start-up creates; it lives until the process ends.
struct Terminal {
  ServiceState* state = nullptr;
  PlayerThread* player = nullptr;
  CCommandServer* server = nullptr;
};

// Steps 6 to 12 on the main loop's thread. `screen` is the web view or the headless
// browser.
Terminal StartSubsystems(const CommandLine& commandLine, Browser* screen, ServiceState* state) {
  Terminal t;
  t.state = state;
  PlayerOptions playerOptions;
  playerOptions.workDir = Values().workDir;
  playerOptions.stallAfterSeconds = PlayerStallSecondsForTests();
  // The player and the add command both navigate through the player's tracking browser,
  // so the player knows what the screen shows.
  t.player = new PlayerThread(screen, playerOptions);
  t.server = new CCommandServer(commandLine.commandPort, &t.player->browser(), state,
                                CommandPortMachineHooks());

  // 6. The service controls.
  state->SetButtons(true, false);
  state->SetStatusLabel(Gbk("停止服务"));
  state->SetPathLabel(Gbk("服务器路径：") + Utf8ToGbk(Values().WebRoot()));
  // 7, 8. The schedule store.
  PurgeExpiredStoriesAtStart(PrepareScheduleDatabase());
  // Before any add can run: what an earlier run left half downloaded.
  RemoveUnfinishedDownloadsAtStart();
  // 9. The command port; a failure is logged and the terminal goes on without it.
  t.server->StartService();
  const std::string portStatus = ReportCommandPort(*t.server, commandLine.commandPort, state);
  // 10. The player.
  StartPlayerThread(t.player);
  LogLine("player started");
  // 11. The timers.
  g_timeout_add(kPurgePeriodMs, OnTimer, GINT_TO_POINTER(kPurgeTimerId));
  g_timeout_add(kHeartbeatPeriodMs, OnTimer, GINT_TO_POINTER(kHeartbeatTimerId));
  LogLine("timers set: purge every " + std::to_string(kPurgePeriodMs) + " ms, heartbeat every " +
          std::to_string(kHeartbeatPeriodMs) + " ms");
  // 12. The service manager: ready, and its watchdog fed while the player moves.
  NotifyServiceReady("playing; " + portStatus);
  StartServiceWatchdog(t.player);
  return t;
}

gboolean OnStopSignal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

bool DisplayReachable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

[[noreturn]] void EndProcess() {
  LogLine("Tavrel 1.0: ends");
  FlushLog();
  _exit(0);
}

#if TAVREL_HAVE_WINDOW
// A display was named but could not be opened: a terminal that went on headless would
// look alive to the central server with nothing on the screen, so it ends and its
// supervisor (the service manager, the kiosk session) can act.
[[noreturn]] void EndWithoutDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const std::string line = std::string("the display could not be opened (DISPLAY=") + (x ? x : "") +
                           ", WAYLAND_DISPLAY=" + (w ? w : "") +
                           "): ending; --headless runs without one";
  LogLine(line);
  NotifyServiceStatus(line);
  FlushLog();
  _exit(kExitNoDisplay);
}
#endif

[[noreturn]] void RunHeadless(const CommandLine& commandLine) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, OnStopSignal, loop);
  g_unix_signal_add(SIGINT, OnStopSignal, loop);
  Browser* screen = new HeadlessBrowser();
  StartSubsystems(commandLine, screen, new ServiceState());
  g_main_loop_run(loop);
  EndProcess();
}

#if TAVREL_HAVE_WINDOW
// Power commands wait for their command (a few seconds at most); the window must not.
void InBackground(void (*action)()) {
  try {
    std::thread([action] {
      try {
        action();
      } catch (...) {
      }
    }).detach();
  } catch (const std::exception&) {
    LogLine("could not start a thread for a machine command");
  }
}

// The snapshot's screen for a window: on X11 the whole screen; on Wayland, where no
// client may read the screen, the web view's own picture at the window's size; without a
// web view the black frame of a terminal without a screen stays.
void InstallWindowScreenSource(Browser* webView) {
  // GTK's own backend decides: with both DISPLAY and WAYLAND_DISPLAY set it usually runs
  // on Wayland, where the X root window would not show the terminal.
  if (WindowRunsOnX11()) {
    SetScreenCaptureSource(CaptureX11RootWindow);
  } else if (webView != nullptr) {
    SetScreenCaptureSource([webView](CapturedScreen* screen) {
      ScreenFrame frame;
      return CaptureWebView(webView, &frame) && TakeScreenFrame(std::move(frame), screen);
    });
  }
}

// Runs the window; returns only when no display could be opened.
void RunWindow(const CommandLine& commandLine) {
  auto* state = new ServiceState();
  Terminal* started = new Terminal();
  WindowHooks hooks;
  hooks.startService = [started] {
    if (started->server) started->server->StartService();
  };
  hooks.stopService = [started] {
    if (started->server) started->server->StopService();
  };
  hooks.shutDownMachine = [] { InBackground(&ShutDownMachine); };
  hooks.rebootMachine = [] { InBackground(&RebootMachine); };
  hooks.restartProgram = [] { InBackground(&RestartProgram); };
  hooks.exitProgram = [] {};
  const int result = RunWindowApplication(hooks, [&](CTavrelDlg& dlg, Browser* browser) {
    state->SetOnChange([state, &dlg] {
      const ServiceState::Snapshot s = state->Get();
      dlg.ShowServiceState(s.statusLabel, s.startEnabled, s.stopEnabled);
    });
    Browser* screen = browser ? browser : new HeadlessBrowser();
    InstallWindowScreenSource(browser);
    *started = StartSubsystems(commandLine, screen, state);
  });
  if (result == kWindowNoDisplay) return;
  EndProcess();
}
#endif

// The first log line names the mode.
void LogModeLine(bool window) {
  LogLine(window ? "Tavrel 1.0: window mode" : "Tavrel 1.0: headless mode");
}

}  // namespace

void RunTerminal(const CommandLine& commandLine) {
  // 1. The process-wide values, before anything else runs.
  std::vector<std::string> warnings;
  Values().Init(&warnings);

  // Every line also goes to standard output, so a service manager's journal has it.
  AddLogSink(std::make_shared<StdoutLogSink>());

#if TAVREL_HAVE_WINDOW
  if (!commandLine.headless && DisplayReachable()) {
    LogModeLine(true);
    LogLine(Utf8ToGbk("working directory: " + Values().workDir));
    for (const auto& w : warnings) LogLine(Utf8ToGbk(w));
    RunWindow(commandLine);
    EndWithoutDisplay();
  } else {
    LogModeLine(false);
    if (!commandLine.headless) {
      LogLine("no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless");
    }
    LogLine(Utf8ToGbk("working directory: " + Values().workDir));
    for (const auto& w : warnings) LogLine(Utf8ToGbk(w));
  }
#else
  LogModeLine(false);
  if (!commandLine.headless) LogLine("this build has no window: running headless");
  LogLine(Utf8ToGbk("working directory: " + Values().workDir));
  for (const auto& w : warnings) LogLine(Utf8ToGbk(w));
#endif
  RunHeadless(commandLine);
}

}  // namespace tavrel
