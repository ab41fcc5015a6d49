// The windowed terminal under the test's X display: a command port that cannot be opened
// is logged and the window still comes up over the whole screen, the player and timers
// start, and SIGTERM ends it. Skipped without DISPLAY.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "platform/screen_capture.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(StartupGui, FailedCommandPortIsLoggedAndTheWindowStillComesUp) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY";

  test::PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  test::TerminalOptions options;
  options.port = holder.port();
  options.headless = false;
  test::Terminal terminal(options);
  ASSERT_TRUE(terminal.Start());  // the holder accepts on the port, not the terminal
  test::ChildProcess& p = terminal.process();
  ASSERT_TRUE(p.WaitForOutput("timers set:", 20s)) << p.Output();
  const std::string out = p.Output();
  EXPECT_EQ(out.rfind("Tavrel 1.0: window mode\n", 0), 0u) << out;
  EXPECT_NE(out.find("     主程序：\n     错误信息：绑定地址(Bind)"), std::string::npos) << out;
  EXPECT_NE(out.find("command port " + std::to_string(holder.port()) +
                     " could not be opened on 0.0.0.0: running without it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("player started"), std::string::npos);

  // The window shows the player's blank page over the whole (black) screen.
  bool covered = false;
  ScreenFrame frame;
  for (int i = 0; i < 100 && !covered; ++i) {
    if (CaptureScreenX11(&frame)) {
      covered = frame.RgbAt(2, 2) == 0xFFFFFF &&
                frame.RgbAt(frame.width / 2, frame.height / 2) == 0xFFFFFF &&
                frame.RgbAt(frame.width - 3, frame.height - 3) == 0xFFFFFF;
    }
    if (!covered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(covered);
  EXPECT_TRUE(p.Running());

  p.Signal(SIGTERM);
  const int st = p.Wait(10s);
  EXPECT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

}  // namespace
}  // namespace tavrel
