// FetchStoryContent against nginx and a scripted server: the content list fills the tree
// under ovt/var/, lines that would leave the tree or break the request line are never
// requested, a refusing server costs each line the terminal's 12 attempts, and the result
// tells whether every line arrived.
#include "download/story_content.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/download/scripted_server.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::FileExists;
using test::ReadFile;
using test::WriteFile;

class StoryContent : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(dir_ / "web/ovt/var/s1/img");
    test::MakeDirs(dir_ / "work/ProgramLists");
  }
  std::string Work(const std::string& rel) const { return dir_ / ("work/" + rel); }
  std::string Web(const std::string& rel) const { return dir_ / ("web/" + rel); }
  static constexpr char kList[] = "./ProgramLists/program_info.txt";

  test::TempDir dir_;
};

TEST_F(StoryContent, FillsTheTreeAndSkipsLinesOutsideIt) {
  if (!test::Nginx::Available()) GTEST_SKIP() << "nginx is not installed";
  const std::string gbkName = Gbk("节目.htm");  // names on the server are the GBK bytes
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/index.htm"), "<html>index</html>"));
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/img/a.jpg"), std::string(70000, 'j')));
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/" + gbkName), "gbk page"));
  for (const char* p : {"evil.txt", "ovt/evil.txt", "ovt/vara.jpg"}) {
    ASSERT_TRUE(WriteFile(Web(p), "must not arrive"));
  }
  test::Nginx nginx(dir_ / "web");
  ASSERT_TRUE(nginx.Start());
  const std::string prefix = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/ovt/var";

  test::ScopedCwd cwd(Work(""));
  test::MakeDirs(Work("ovt/var/s1"));
  ASSERT_TRUE(WriteFile(Work("ovt/var/s1/index.htm"), "old index"));
  ASSERT_TRUE(WriteFile(Work(kList),
                        "/s1/index.htm\r\n/s1/img/a.jpg\r\n/../evil.txt\r\n/s1/../../evil.txt\r\n"
                        "a.jpg\r\n\r\n/s1/missing.htm\r\n/s1/" +
                            gbkName + "\r\n"));
  EXPECT_FALSE(FetchStoryContent(kList, prefix));  // lines refused, one missing

  EXPECT_EQ(ReadFile(Work("ovt/var/s1/index.htm")), "<html>index</html>");  // rewritten
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/img/a.jpg")), std::string(70000, 'j'));
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/节目.htm")), "gbk page");  // UTF-8 name on disk
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/missing.htm")));
  for (const char* p : {"evil.txt", "ovt/evil.txt", "ovt/vara.jpg", "../evil.txt"}) {
    EXPECT_FALSE(FileExists(Work(p))) << p;
  }

  // Every line fetched (empty lines passed over): a whole story.
  ASSERT_TRUE(WriteFile(Work(kList), "/s1/index.htm\r\n\r\n/s1/img/a.jpg\r\n"));
  EXPECT_TRUE(FetchStoryContent(kList, prefix));
}

TEST_F(StoryContent, EmptyOrMissingListFetchesNothing) {
  test::ScopedCwd cwd(Work(""));
  ASSERT_TRUE(WriteFile(Work(kList), ""));
  EXPECT_TRUE(FetchStoryContent(kList, "http://127.0.0.1:1/ovt/var"));
  // A list that cannot be read is no whole story.
  EXPECT_FALSE(FetchStoryContent("./ProgramLists/none.txt", "http://127.0.0.1:1/ovt/var"));
  EXPECT_FALSE(FileExists(Work("ovt")));
}

TEST_F(StoryContent, RefusingServerCostsEachLineTwelveAttempts) {
  test::ScriptedServer server(
      [](test::ScriptedServer::Connection& c) { test::ScriptedServer::Reset(c); });
  test::ScopedCwd cwd(Work(""));
  ASSERT_TRUE(WriteFile(Work(kList), "/s1/a.htm\n/s1/b.htm\n"));
  EXPECT_FALSE(FetchStoryContent(kList, server.base() + "/ovt/var"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 24u);
  EXPECT_EQ(requests[11].rfind("GET /ovt/var/s1/a.htm ", 0), 0u);
  EXPECT_EQ(requests[12].rfind("GET /ovt/var/s1/b.htm ", 0), 0u);
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/a.htm")));
}

}  // namespace
}  // namespace tavrel
