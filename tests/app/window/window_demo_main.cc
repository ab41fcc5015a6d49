// tavrel_window_demo: the terminal's window alone, with hooks that only log what they
// would do, and the web view (when built) showing the page named on the command line.
//
//   tavrel_window_demo [URL]
//
// Standard output gets the status log in UTF-8 plus one line per hook ("hook: <name>"),
// then "window shown" once the window is up. The exit keys end it with status 0. The GUI
// tests start it as a child; it also lets a developer look at the window.
#include <cstdio>
#include <memory>
#include <string>

#if TAVREL_DEMO_X11
#include <X11/Xlib.h>
#endif
#include <unistd.h>

#include "app/stdout_log_sink.h"
#include "app/window/window_app.h"
#include "platform/codepage.h"
#include "platform/status_log.h"

namespace {

std::function<void()> Say(const char* name) {
  return [name] {
    std::printf("hook: %s\n", name);
    std::fflush(stdout);
  };
}

}  // namespace

int main(int argc, char** argv) {
#if TAVREL_DEMO_X11
  XInitThreads();
#endif
  std::string url = argc > 1 ? argv[1] : "";
  tavrel::AddLogSink(std::make_shared<tavrel::StdoutLogSink>());
  tavrel::WindowHooks hooks;
  hooks.startService = Say("startService");
  hooks.stopService = Say("stopService");
  hooks.shutDownMachine = Say("shutDownMachine");
  hooks.rebootMachine = Say("rebootMachine");
  hooks.restartProgram = Say("restartProgram");
  hooks.exitProgram = Say("exitProgram");
  int rc = tavrel::RunWindowApplication(
      hooks, [&](tavrel::CTavrelDlg& window, tavrel::Browser* browser) {
        tavrel::LogLine(tavrel::Gbk("HTTP服务器开始工作！"));
        window.ShowServiceState(tavrel::Gbk("侦听连接"), false, true);
        if (browser && !url.empty()) browser->Navigate2(url);
        std::printf("window shown\n");
        std::fflush(stdout);
      });
  if (rc == tavrel::kWindowNoDisplay) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  tavrel::FlushLog();
  _exit(0);
}
