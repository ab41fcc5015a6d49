// The start-up sequence and the main loop (see startup.h for the order).
#include "app/startup.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/status_log.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "playback/browser.h"
#include "playback/headless_browser.h"
#include "playback/player_thread.h"
#include "playback/timers.h"
#include "server/command_server.h"
#include "server/service_state.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

// Step 7: the schedule table is created only when the database file does not exist yet,
// so a second start never tries again.
void CreateStoryTableIfMissing() {
  const ProcessValues& v = Values();
  if (access(GbkToUtf8(v.databaseFile).c_str(), F_OK) != 0)
    CreateStoryTable(v.databaseFile, v.tableName);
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

std::unique_ptr<Browser> CreateBrowser() {
  return std::make_unique<HeadlessBrowser>();
}
// ---------------------------------------------------------------------------------------

gboolean OnTimer(gpointer id) {
  RunTimerDuty(GPOINTER_TO_INT(id));
  return G_SOURCE_CONTINUE;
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

// The first log line names the mode; the terminal runs headless in every case for now.
void LogModeLines(bool headlessRequested) {
  if (headlessRequested) {
    LogLine("Tavrel 1.0: headless mode");
  } else if (!DisplayReachable()) {
    LogLine("Tavrel 1.0: headless mode (no display: DISPLAY and WAYLAND_DISPLAY are unset)");
  } else {
    LogLine("Tavrel 1.0: window mode");
    LogLine("the window is not available yet: running headless");
  }
}

}  // namespace

void RunTerminal(const CommandLine& commandLine) {
  // 1. The process-wide values, before anything else runs.
  std::vector<std::string> warnings;
  Values().Init(&warnings);

  // Every mode is headless for now, so every log line also goes to standard output.
  AddLogSink(std::make_shared<StdoutLogSink>());
  LogModeLines(commandLine.headless);
  LogLine(Utf8ToGbk("working directory: " + Values().workDir));
  for (const auto& w : warnings) LogLine(Utf8ToGbk(w));

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, OnStopSignal, loop);
  g_unix_signal_add(SIGINT, OnStopSignal, loop);

  // These live until _exit: threads hold them.
  auto* state = new ServiceState();
  Browser* screen = CreateBrowser().release();
  PlayerOptions playerOptions;
  playerOptions.workDir = Values().workDir;
  // The player and the add command both navigate through the player's tracking browser,
  // so the player knows what the screen shows.
  auto* player = new PlayerThread(screen, playerOptions);
  auto* server = new CCommandServer(commandLine.commandPort, &player->browser(), state);

  // 6. The service controls.
  state->SetButtons(true, false);
  state->SetStatusLabel(Gbk("停止服务"));
  state->SetPathLabel(Gbk("服务器路径：") + Utf8ToGbk(Values().WebRoot()));
  // 7, 8. The schedule store.
  CreateStoryTableIfMissing();
  PurgeExpiredStoriesNow();
  // 9. The command port.
  server->StartService();
  // 10. The player.
  StartPlayerThread(player);
  // 11. The timers.
  g_timeout_add(kPurgePeriodMs, OnTimer, GINT_TO_POINTER(kPurgeTimerId));
  g_timeout_add(kHeartbeatPeriodMs, OnTimer, GINT_TO_POINTER(kHeartbeatTimerId));

  g_main_loop_run(loop);

  LogLine("Tavrel 1.0: ends");
  FlushLog();
  _exit(0);
}

}  // namespace tavrel
