// The window as a program (tavrel_window_demo, a child under Xvfb): Q ends it at once,
// a service manager's SIGTERM ends it as "退出" does, and without a display it reports
// so instead of aborting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "tests/app/window/gui_helpers.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    ASSERT_TRUE(demo_.Start({test::BinPath("tavrel_window_demo")}, dir_.path()));
    ASSERT_TRUE(demo_.WaitForOutput("window shown", 30s)) << demo_.Output();
    // Let the window map and take the pointer.
    std::this_thread::sleep_for(1s);
    test::Xdotool({"mousemove", "1200", "700"});
  }

  test::TempDir dir_;
  test::ChildProcess demo_;
};

TEST_F(WindowProgram, QEndsTheProgramWithoutAQuestion) {
  EXPECT_EQ(test::Xdotool({"key", "q"}), 0);
  int status = demo_.Wait(10s);
  ASSERT_NE(status, -1) << "still running: " << demo_.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(demo_.Output().find("hook: exitProgram"), std::string::npos);
  EXPECT_NE(demo_.Output().find("HTTP服务器开始工作！"), std::string::npos);
}

TEST_F(WindowProgram, SigtermEndsTheProgramAsExitDoes) {
  demo_.Signal(SIGTERM);
  int status = demo_.Wait(10s);
  ASSERT_NE(status, -1) << "still running: " << demo_.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(demo_.Output().find("hook: exitProgram"), std::string::npos);
}

TEST(WindowProgramWithoutDisplay, ReportsNoDisplay) {
  test::TempDir dir;
  test::ChildProcess demo;
  ASSERT_TRUE(demo.Start({test::BinPath("tavrel_window_demo")}, dir.path(),
                         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
  int status = demo.Wait(30s);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << demo.Output();
  EXPECT_NE(demo.Output().find("no display"), std::string::npos) << demo.Output();
}

}  // namespace
}  // namespace tavrel
