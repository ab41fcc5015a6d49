// The real terminal's start-up, headless: the steps in their order, the schedule table
// created only when the database file is missing, and a prompt end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Positions of `lines` in `output`, in the order given; -1 for a missing line.
std::vector<long> Positions(const std::string& output, const std::vector<std::string>& lines) {
  std::vector<long> at;
  for (const auto& l : lines) {
    size_t p = output.find(l);
    at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
  }
  return at;
}

TEST(Startup, StepsRunInOrderAndTheTableIsCreatedOnlyWhenTheFileIsMissing) {
  test::TerminalOptions options;
  test::Terminal first(options);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.process().WaitForOutput("timers set:", 10s));
  const std::string out = first.process().Output();
  const std::vector<long> at = Positions(
      out, {"Tavrel 1.0: headless mode", "schedule table created:", "expired stories purged",
            "HTTP服务器开始工作！", "player started",
            "timers set: purge every 21600000 ms, heartbeat every 30000 ms"});
  for (size_t i = 0; i < at.size(); ++i) ASSERT_GE(at[i], 0) << "line " << i << "\n" << out;
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << out;
  EXPECT_TRUE(first.process().WaitForOutput("显示页面：about:blank", 5s)) << out;

  const std::string db = first.workDir() + "/play_control_info.db";
  EXPECT_TRUE(InsertStory(db, "play_control_info",
                          "NULL ,0 ,0,'kept','/a/index.htm','10','2000-01-01','2999-12-31',"
                          "'00:00:00','23:59:59',0,0,''"));

  // SIGTERM ends the terminal promptly and cleanly.
  first.process().Signal(SIGTERM);
  const int status = first.process().Wait(5s);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A second start in the same directory finds the file and creates nothing; the row
  // survives.
  test::ChildProcess second;
  const int port = test::FreeLoopbackPort();
  ASSERT_TRUE(second.Start({test::BinPath("tavrel"), "--headless", "--workdir", first.workDir(),
                            "--command-port", std::to_string(port)}));
  ASSERT_TRUE(second.WaitForOutput("timers set:", 10s)) << second.Output();
  EXPECT_EQ(second.Output().find("schedule table created"), std::string::npos);
  EXPECT_TRUE(StoryExists(db, "play_control_info", "kept"));
}

TEST(Startup, AnExistingFileWithoutTheTableIsLeftAsItIs) {
  test::Terminal terminal;
  // A database file the terminal did not make: the table is not created in it.
  const std::string db = terminal.workDir() + "/play_control_info.db";
  ASSERT_TRUE(test::WriteFile(db, ""));
  ASSERT_TRUE(terminal.Start());
  ASSERT_TRUE(terminal.process().WaitForOutput("timers set:", 10s));
  EXPECT_EQ(terminal.process().Output().find("schedule table created"), std::string::npos);
  EXPECT_FALSE(InsertStory(db, "play_control_info",
                           "NULL ,0 ,0,'x','/a','1','','','00:00:00','23:59:59',0,0,''"));
}

}  // namespace
}  // namespace tavrel
