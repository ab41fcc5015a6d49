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
#include "platform/codepage.h"
#include "playback/browser.h"
#include "server/command_server.h"
#include "server/service_state.h"

namespace tavrel {
namespace {

// ---------------------------------------------------------------------------------------
// Steps owned by subsystems that come later. Each is the one place to call them from.

// Step 7: CreateStoryTable when the schedule database file does not exist.
void CreateStoryTableIfMissing() {}

// Step 8 (and timer 1): PurgeExpiredStories.
void PurgeExpiredStories() {}

// Step 10: the player thread, for the life of the process.
void StartPlayerThread(Browser* browser) {
  (void)browser;
}

// Timer 2: SendHeartbeat.
void SendHeartbeat() {}

// The browser: the headless one records and logs; the window's web view comes with the
// window.
class LoggingBrowser final : public Browser {
 public:
  void Navigate2(const std::string& url) override { LogLine("navigate: " + url); }
};

std::unique_ptr<Browser> CreateBrowser() {
  return std::make_unique<LoggingBrowser>();
}
// ---------------------------------------------------------------------------------------

gboolean OnExpiryTimer(gpointer) {
  PurgeExpiredStories();
  return G_SOURCE_CONTINUE;
}

gboolean OnHeartbeatTimer(gpointer) {
  SendHeartbeat();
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
  Browser* browser = CreateBrowser().release();
  auto* server = new CCommandServer(commandLine.commandPort, browser, state);

  // 6. The service controls.
  state->SetButtons(true, false);
  state->SetStatusLabel(Gbk("停止服务"));
  state->SetPathLabel(Gbk("服务器路径：") + Utf8ToGbk(Values().WebRoot()));
  // 7, 8. The schedule store.
  CreateStoryTableIfMissing();
  PurgeExpiredStories();
  // 9. The command port.
  server->StartService();
  // 10. The player.
  StartPlayerThread(browser);
  // 11. The timers.
  g_timeout_add(kExpiryTimerMs, OnExpiryTimer, nullptr);
  g_timeout_add(kHeartbeatTimerMs, OnHeartbeatTimer, nullptr);

  g_main_loop_run(loop);

  LogLine("Tavrel 1.0: ends");
  FlushLog();
  _exit(0);
}

}  // namespace tavrel
