// A small fleet end to end: three real terminals, each reporting an address of its own
// (Address=), pointed at one simulator. tavrelctl adds a story to all of them at once and
// lists it on each; the simulator's status page then names every terminal, none overdue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace tavrel::test {
namespace {

const std::string& kExamples = ExamplesDir();

TEST(Fleet, ThreeTerminalsTakeOneStoryAndShowOnTheStatusPage) {
  const int centralPort = FreeLoopbackPort();
  ChildProcess central;
  ASSERT_TRUE(StartExampleCentral(&central, centralPort)) << central.Output();

  std::vector<std::unique_ptr<Terminal>> fleet;
  TempDir dir;
  std::string list;
  for (int i = 1; i <= 3; ++i) {
    TerminalOptions options;
    options.centralPort = centralPort;
    options.extraConfig = "Address=127.0.1." + std::to_string(i) + "\r\n";
    fleet.push_back(std::make_unique<Terminal>(options));
    ASSERT_TRUE(fleet.back()->Start()) << fleet.back()->process().Output();
    list += "127.0.0.1:" + std::to_string(fleet.back()->port()) + "\n";
  }
  ASSERT_TRUE(WriteFile(dir / "fleet.txt", list));

  ToolRun add =
      RunTool("tavrelctl", {"--terminals", dir / "fleet.txt", "add", kExamples + "/add/101.xml"},
              std::chrono::seconds(120));
  EXPECT_EQ(add.status, 0) << add.err << add.out;
  EXPECT_NE(add.out.find("3 terminals: 3 ok, 0 failed"), std::string::npos) << add.out;
  ToolRun listed = RunTool("tavrelctl", {"--terminals", dir / "fleet.txt", "list", "0"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  for (int i = 1; i <= 3; ++i) {
    // One line per terminal in the table, and the story listed in the details.
    EXPECT_NE(listed.out.find(std::to_string(fleet[i - 1]->port()) + "  ok "), std::string::npos)
        << listed.out;
  }
  EXPECT_NE(listed.out.find("  101\n"), std::string::npos) << listed.out;

  // The first beats come 30 s after each start.
  std::string status;
  for (int tries = 0; tries < 45; ++tries) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    status.clear();
    RunCommand({"curl", "-s", "http://127.0.0.1:" + std::to_string(centralPort) + "/status.json"},
               &status);
    if (status.find("127.0.1.1") != std::string::npos &&
        status.find("127.0.1.2") != std::string::npos &&
        status.find("127.0.1.3") != std::string::npos) {
      break;
    }
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(status.find("{\"ip\": \"127.0.1." + std::to_string(i) + "\""), std::string::npos)
        << status;
  }
  EXPECT_EQ(status.find("\"overdue\": true"), std::string::npos) << status;
}

}  // namespace
}  // namespace tavrel::test
