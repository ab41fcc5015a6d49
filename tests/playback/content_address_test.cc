// The content address of a story page and the headless browser that logs navigations.
#include "playback/content_address.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/status_log.h"
#include "playback/headless_browser.h"
#include "playback/tracking_browser.h"
#include "recording_browser.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

TEST(ContentAddress, TurnsTheStoryUrlIntoAFileUri) {
  struct Case {
    std::string workDir;
    std::string url;
    std::string path;
    std::string uri;
  } cases[] = {
      {"/srv/term", "/p1/index.htm", "/srv/term/ovt/var/p1/index.htm",
       "file:///srv/term/ovt/var/p1/index.htm"},
      // Backslashes anywhere become slashes.
      {"/srv/term", "\\p1\\sub\\a.htm", "/srv/term/ovt/var/p1/sub/a.htm",
       "file:///srv/term/ovt/var/p1/sub/a.htm"},
      // Blanks, '#', '?', '%' are part of the file name, not of the URI's syntax.
      {"/srv/my term", "/p 1/a#b?c%d.htm", "/srv/my term/ovt/var/p 1/a#b?c%d.htm",
       "file:///srv/my%20term/ovt/var/p%201/a%23b%3Fc%25d.htm"},
      // GBK names reach the file system as UTF-8: 节目 is E8 8A 82 E7 9B AE.
      {"/srv/term", Gbk("/节目/首页.htm"), Gbk("/srv/term/ovt/var/节目/首页.htm"),
       "file:///srv/term/ovt/var/%E8%8A%82%E7%9B%AE/%E9%A6%96%E9%A1%B5.htm"},
      // A URL without a leading slash is appended as it is.
      {"/srv/term", "p1.htm", "/srv/term/ovt/varp1.htm", "file:///srv/term/ovt/varp1.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ContentPath(c.workDir, c.url), c.path);
    EXPECT_EQ(ContentAddress(c.workDir, c.url), c.uri);
  }
}

// A working folder whose tree holds a page, a folder and links that lead inside and out
// of it; beside the tree lies a file that no story may show.
TEST(ContentAddress, OnlyPagesThatResolveInsideTheTreeAreShown) {
  TempDir work;
  const std::string tree = work / "ovt/var";
  ASSERT_TRUE(MakeDirs(tree + "/p1"));
  ASSERT_TRUE(MakeDirs(work / "elsewhere"));
  ASSERT_TRUE(WriteFile(tree + "/p1/index.htm", "page"));
  ASSERT_TRUE(WriteFile(work / "elsewhere/secret.txt", "secret"));
  ASSERT_TRUE(WriteFile(tree + "/" + Gbk("首页.htm"), "page"));
  ASSERT_EQ(::symlink("p1/index.htm", (tree + "/inside.htm").c_str()), 0);
  ASSERT_EQ(::symlink("../../elsewhere/secret.txt", (tree + "/outside.htm").c_str()), 0);
  ASSERT_EQ(::symlink((work / "elsewhere").c_str(), (tree + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("loop.htm", (tree + "/loop.htm").c_str()), 0);
  struct Case {
    std::string url;
    bool inside;
  } cases[] = {
      {"/p1/index.htm", true},
      {"\\p1\\index.htm", true},
      {Gbk("/首页.htm"), true},
      {"", true},
      {"/", true},
      {"/missing.htm", true},  // its files may not have arrived yet
      {"/p1/../p1/index.htm", true},
      {"/new/sub/../page.htm", true},
      {"/inside.htm", true},
      {"/../../../../../etc/passwd", false},
      {"/p1/../../elsewhere/secret.txt", false},
      {"\\..\\..\\elsewhere\\secret.txt", false},
      {"/p1/..\\..\\x.htm", false},
      {"/outside.htm", false},
      {"/out/secret.txt", false},
      {"/out/missing.htm", false},  // a fetch would write outside
      {"/out/../page.htm", false},  // the kernel takes ".." after the link: outside
      {"/loop.htm", false},
      {"p1/index.htm", false},  // would be ".../ovt/varp1/index.htm"
      {std::string("/p1/index.htm") + '\0' + "/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PageInContentTree(work.path(), c.url), c.inside);
  }
  // Before the first story arrives the tree itself may be missing.
  TempDir bare;
  EXPECT_TRUE(PageInContentTree(bare.path(), "/p1/index.htm"));
  EXPECT_FALSE(PageInContentTree(bare.path(), "/../x.htm"));
}

TEST(HeadlessBrowser, RemembersAndLogsEveryNavigationFromAnyThread) {
  auto sink = std::make_shared<MemoryLogSink>();
  AddLogSink(sink);
  HeadlessBrowser browser;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&browser] {
      for (int i = 0; i < 50; ++i) browser.Navigate2("file:///a.htm");
    });
  }
  for (std::thread& t : threads) t.join();
  browser.Navigate2(kBlankPage);
  RemoveLogSink(sink);
  EXPECT_EQ(browser.NavigationCount(), 201u);
  EXPECT_EQ(browser.CurrentUrl(), kBlankPage);
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines.back(), Gbk("显示页面：about:blank"));
}

TEST(TrackingBrowser, PassesEveryNavigationOnAndKeepsTheLast) {
  RecordingBrowser inner;
  TrackingBrowser tracking(&inner);
  EXPECT_EQ(tracking.LastUrl(), "");
  tracking.Navigate2("file:///a.htm");
  tracking.Navigate2(kBlankPage);
  EXPECT_EQ(tracking.LastUrl(), kBlankPage);
  ASSERT_EQ(inner.Navigations().size(), 2u);
  EXPECT_EQ(inner.Navigations()[0].url, "file:///a.htm");
}

}  // namespace
}  // namespace tavrel::test
