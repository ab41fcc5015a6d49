// A terminal that starts while its central server cannot be reached plays what it has
// stored: the stories of its schedule from its own content tree, in turn, and it answers
// on its command port. Nothing of this waits for the central server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "playback/content_address.h"
#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

TEST(OfflineStart, StoredStoriesPlayInTurnWithTheCentralServerUnreachable) {
  struct Case {
    const char* central;
    bool listen;  // a listener that takes the connection and never answers
  } cases[] = {{"nobody listens", false}, {"a silent listener", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.central);
    PortHolder silent;  // bound and listening, never accepting: connections hang
    TerminalOptions options;
    options.centralPort = c.listen ? silent.port() : FreeLoopbackPort();
    Terminal t(options);
    const std::string db = t.workDir() + "/play_control_info.db";
    CreateStoryTable(db, "play_control_info");
    for (const char* id : {"A", "B"}) {
      ASSERT_TRUE(MakeDirs(t.workDir() + "/ovt/var/" + id));
      ASSERT_TRUE(WriteFile(t.workDir() + "/ovt/var/" + id + "/index.htm", "<html></html>"));
      ASSERT_TRUE(InsertStory(db, "play_control_info",
                              std::string("NULL,0,0,'") + id + "','/" + id +
                                  "/index.htm','2','2020-01-01','2099-12-31','00:00:00',"
                                  "'23:59:59',0,0,''"));
    }
    ASSERT_TRUE(t.Start());
    const std::string a = ContentAddress(t.workDir(), "/A/index.htm");
    const std::string b = ContentAddress(t.workDir(), "/B/index.htm");
    // A, B and A again: the rotation goes on by itself.
    std::vector<std::string> stories;
    for (int i = 0; i < 100 && stories.size() < 3; ++i) {
      std::this_thread::sleep_for(100ms);
      stories.clear();
      for (const std::string& page : ShownPages(t.process().Output())) {
        if (page == a || page == b) stories.push_back(page);
      }
    }
    EXPECT_EQ(stories, (std::vector<std::string>{a, b, a})) << t.process().Output();
    EXPECT_NE(t.Request("GET / HTTP/1.1\r\n\r\n", 5s).find("HTTP/1.1 200"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrel::test
