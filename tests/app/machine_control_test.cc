// Machine control with harmless commands: a power command has ended when the call
// returns (so a reply written after it follows the request), and RestartApp.sh runs
// detached in the working directory with TAVREL_PID, its own session and /dev/null as
// standard input.
#include "app/machine_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/settings.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(MachineControl, PowerCommandsHaveEndedWhenTheCallReturns) {
  test::TempDir dir;
  Values().terminal.shutdownCommand = "sleep 0.3; touch '" + (dir / "shutdown.called") + "'";
  Values().terminal.rebootCommand = "sleep 0.3; touch '" + (dir / "reboot.called") + "'";
  ShutDownMachine();
  EXPECT_TRUE(test::FileExists(dir / "shutdown.called"));
  EXPECT_FALSE(test::FileExists(dir / "reboot.called"));
  RebootMachine();
  EXPECT_TRUE(test::FileExists(dir / "reboot.called"));
  // An empty command runs nothing.
  Values().terminal.shutdownCommand = "";
  ShutDownMachine();
}

TEST(MachineControl, RestartProgramRunsTheScriptDetached) {
  test::TempDir dir;
  test::WriteFile(dir / "RestartApp.sh",
                  "echo \"$TAVREL_PID\" > pid.txt\n"
                  "readlink /proc/$$/fd/0 > stdin.txt\n"
                  "cut -d' ' -f6 /proc/$$/stat > sid.txt\n"
                  "echo $$ > self.txt\n"
                  "touch done.txt\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  RestartProgram();
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i) {
    done = test::FileExists(dir / "done.txt");
    if (!done) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(done);
  EXPECT_EQ(test::ReadFile(dir / "pid.txt"), std::to_string(getpid()) + "\n");
  EXPECT_EQ(test::ReadFile(dir / "stdin.txt"), "/dev/null\n");
  EXPECT_EQ(test::ReadFile(dir / "sid.txt"), test::ReadFile(dir / "self.txt"));
}

TEST(MachineControl, AMissingRestartScriptLeavesTheProgramRunning) {
  test::TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  RestartProgram();
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
}  // namespace tavrel
