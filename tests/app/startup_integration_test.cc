// The real terminal's start-up, headless: the steps in their order, the schedule table
// created when missing (a file that is no database moved aside), a prompt end on
// SIGTERM, and the end with status 1 when a named display cannot be opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>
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

TEST(Startup, StepsRunInOrderAndTheTableIsCreatedOnlyWhenMissing) {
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

// What may lie at the database's name at a start, and what the start makes of it: the
// table is created where it is missing, a file that is no database is moved aside and
// replaced, and what cannot be used is logged as such, never as done.
TEST(Startup, TheScheduleDatabaseIsRepairedOrItsFailureLogged) {
  const std::string notADatabase = std::string(4096, 'x') + "not a database";
  struct Case {
    const char* name;
    std::function<bool(const std::string& db)> make;
    bool usable;      // the table can be used afterwards
    bool movedAside;  // the old file lies at "<db>.corrupt-<time>"
  } cases[] = {
      {"an empty file", [](const std::string& db) { return test::WriteFile(db, ""); }, true, false},
      {"a database with another table",
       [](const std::string& db) {
         CreateStoryTable(db, "other");
         return InsertStory(db, "other",
                            "NULL ,0 ,0,'o','/a','1','','','00:00:00','23:59:59',0,0,''");
       },
       true, false},
      {"a text file", [&](const std::string& db) { return test::WriteFile(db, notADatabase); },
       true, true},
      {"a directory", [](const std::string& db) { return test::MakeDirs(db); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Terminal terminal;
    const std::string db = terminal.workDir() + "/play_control_info.db";
    ASSERT_TRUE(c.make(db));
    ASSERT_TRUE(terminal.Start());
    ASSERT_TRUE(terminal.process().WaitForOutput("timers set:", 10s));
    const std::string out = terminal.process().Output();
    EXPECT_EQ(out.find("schedule table created: ") != std::string::npos, c.usable) << out;
    EXPECT_EQ(out.find("expired stories purged") != std::string::npos, c.usable) << out;
    EXPECT_EQ(out.find("expired stories not purged") != std::string::npos, !c.usable) << out;
    EXPECT_EQ(InsertStory(db, "play_control_info",
                          "NULL ,0 ,0,'x','/a','1','2000-01-01','2999-12-31','00:00:00',"
                          "'23:59:59',0,0,''"),
              c.usable);
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(terminal.workDir())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("play_control_info.db.corrupt-", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), c.movedAside ? 1u : 0u);
    if (c.movedAside) {
      EXPECT_EQ(test::ReadFile(terminal.workDir() + "/" + aside[0]), notADatabase);
      EXPECT_NE(out.find("schedule database unreadable (file is not a database), moved aside: "),
                std::string::npos)
          << out;
    }
    if (std::string(c.name) == "a database with another table") {
      EXPECT_TRUE(StoryExists(db, "other", "o"));
    }
    // The list answers; a schedule it cannot read is an empty list and a log line.
    const std::string list = terminal.Request("GET /list.do?type=0 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(list.find("<item id=\"x\">") != std::string::npos, c.usable) << list;
    EXPECT_EQ(
        terminal.process().Output().find("list: the schedule cannot be read") != std::string::npos,
        !c.usable);
  }
}

// A display that is named but cannot be opened ends the terminal with status 1 before
// it serves anything, so that its supervisor can act; with no display named at all it
// runs headless.
TEST(Startup, ANamedDisplayThatCannotBeOpenedEndsTheTerminal) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool ends;
  } cases[] = {
      {"an X display that is not there", {{"DISPLAY", ":917"}, {"WAYLAND_DISPLAY", ""}}, true},
      {"a Wayland display that is not there",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "tavrel-test-no-such-display"}},
       true},
      {"no display named", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_TRUE(test::MakeDirs(dir / "ProgramLists"));
    test::ChildProcess p;
    const int port = test::FreeLoopbackPort();
    ASSERT_TRUE(p.Start(
        {test::BinPath("tavrel"), "--workdir", dir.path(), "--command-port", std::to_string(port)},
        "", c.env));
    if (!c.ends) {
      EXPECT_TRUE(p.WaitForOutput("timers set:", 10s)) << p.Output();
      EXPECT_NE(p.Output().find("no display (DISPLAY and WAYLAND_DISPLAY are unset): running "
                                "headless"),
                std::string::npos)
          << p.Output();
      continue;
    }
    ASSERT_TRUE(p.WaitForOutput("Tavrel 1.0: ", 10s)) << p.Output();
    if (p.WaitForOutput("this build has no window", 1s)) GTEST_SKIP() << "no window in this build";
    const int status = p.Wait(30s);
    ASSERT_NE(status, -1) << "still running: " << p.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(p.Output().find("the display could not be opened (DISPLAY="), std::string::npos)
        << p.Output();
    EXPECT_EQ(p.Output().find("HTTP服务器开始工作！"), std::string::npos) << p.Output();
  }
}

}  // namespace
}  // namespace tavrel
