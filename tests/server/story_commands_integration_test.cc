// The story commands on the real `tavrel --headless`, with nginx as the central server:
// stories of every play mode added and listed in query order, the immediate story shown
// before its reply, a new immediate story that stays after an earlier one ended the same
// day, a re-sent story listed once, bodies that arrive in pieces or not at all, invalid
// documents (failure reply, the stored story kept), 20 adds at once, clear (reply, empty
// tree, RestartApp.sh run) and its failure, the snapshot reply and a terminal without its
// converter library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/local_address.h"
#include "server/reply_texts.h"
#include "store/schedule_store.h"
#include "tests/server/story_fixture.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::CentralServer;
using test::FileExists;
using test::PlayControlDocument;
using test::PostRequest;
using test::PublishedStory;
using test::ReadFile;
using test::Terminal;
using test::TerminalOptions;

using test::AddFailed;
using test::AddSucceeded;
using test::IsReply;
using test::Texts;

class StoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Nginx::Available()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(central_.Start());
  }

  // A terminal whose schedule table exists, started.
  std::unique_ptr<Terminal> StartTerminal(std::map<std::string, std::string> env = {}) {
    TerminalOptions o;
    o.centralPort = central_.port();
    o.env = std::move(env);
    auto t = std::make_unique<Terminal>(o);
    CreateStoryTable(t->workDir() + "/play_control_info.db", "play_control_info");
    EXPECT_TRUE(t->Start());
    return t;
  }

  std::string Add(Terminal& t, const std::string& id, int mode,
                  const std::string& start = "00:00:00", const std::string& path = "/add.do") {
    return t.Request(PostRequest(PlayControlDocument(id, mode, start), path));
  }

  // The ids of /list.do?type=N in reply order; the reply must be a whole list.
  std::vector<std::string> List(Terminal& t, int mode) {
    const std::string r =
        t.Request("GET /list.do?type=" + std::to_string(mode) + " HTTP/1.1\r\n\r\n");
    const std::string head =
        reply::OkHeader() + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
    EXPECT_EQ(r.compare(0, head.size(), head), 0) << r;
    EXPECT_TRUE(r.size() >= 9 && r.compare(r.size() - 9, 9, "</list>\r\n") == 0) << r;
    std::vector<std::string> ids;
    static const std::regex kItem("<item id=\"([^\"]*)\">vdk test</item>\r\n");
    for (std::sregex_iterator it(r.begin(), r.end(), kItem), end; it != end; ++it) {
      ids.push_back((*it)[1]);
    }
    return ids;
  }

  CentralServer central_;
};

TEST_F(StoryCommands, StoriesOfEveryModeAreAddedFetchedAndListedInQueryOrder) {
  for (const char* id : {"R1", "R2", "T1", "T2", "I1"}) {
    central_.Publish({id,
                      std::string("<p>") + id + "</p>",
                      {{"a.png", std::string(70000, 'a')}, {"b.js", std::string("js of ") + id}}});
  }
  auto t = StartTerminal();
  EXPECT_TRUE(AddSucceeded(Add(*t, "R1", 0)));
  EXPECT_TRUE(AddSucceeded(Add(*t, "T1", 1, "08:00:00")));
  EXPECT_TRUE(AddSucceeded(Add(*t, "R2", 0)));
  EXPECT_TRUE(AddSucceeded(Add(*t, "T2", 1, "07:00:00")));
  // The immediate story is shown before its reply is written.
  EXPECT_TRUE(AddSucceeded(Add(*t, "I1", 9)));
  const std::string shown = "file://" + t->workDir() + "/ovt/var/I1/index.htm";
  EXPECT_NE(t->process().Output().find(shown), std::string::npos) << t->process().Output();

  EXPECT_EQ(List(*t, 0), (std::vector<std::string>{"R1", "R2"}));  // ID ascending
  EXPECT_EQ(List(*t, 1), (std::vector<std::string>{"T2", "T1"}));  // START ascending
  EXPECT_EQ(List(*t, 9), (std::vector<std::string>{"I1"}));

  for (const char* id : {"R1", "R2", "T1", "T2", "I1"}) {
    const std::string tree = t->workDir() + "/ovt/var/" + id;
    EXPECT_EQ(ReadFile(tree + "/index.htm"), std::string("<p>") + id + "</p>");
    EXPECT_EQ(ReadFile(tree + "/bg.png"), std::string("background of ") + id);
    EXPECT_EQ(ReadFile(tree + "/a.png"), std::string(70000, 'a'));
    EXPECT_EQ(ReadFile(tree + "/b.js"), std::string("js of ") + id);
  }

  // Each add has a second request entry with its connection's number (the request text
  // is the empty line); the lists have one each. (The port probe of the start is a
  // connection too, so the numbers are compared in their order.)
  const std::string out = t->process().Output();
  const std::string entry = "服务器连接 # ";  // standard output shows the log in UTF-8
  std::map<int, int> entries;
  for (size_t at = out.find(entry); at != std::string::npos; at = out.find(entry, at + 1)) {
    ++entries[std::atoi(out.c_str() + at + entry.size())];
  }
  std::vector<int> perRequest;
  for (const auto& [number, count] : entries) perRequest.push_back(count);
  EXPECT_EQ(perRequest, (std::vector<int>{2, 2, 2, 2, 2, 1, 1, 1})) << out;
}

TEST_F(StoryCommands, AnImmediateStoryAddedAfterAnotherEndedTheSameDayStaysOnScreen) {
  central_.Publish("I1");
  central_.Publish("I2");
  auto t = StartTerminal();
  // I1 ends today, a few seconds from now; its row stays stored until the next day.
  const std::time_t end = std::time(nullptr) + 3;
  std::tm local{};
  localtime_r(&end, &local);
  if (local.tm_hour == 0 && local.tm_min == 0) GTEST_SKIP() << "too close to midnight";
  char date[16];
  char stop[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(stop, sizeof stop, "%H:%M:%S", &local);
  std::string endsSoon = PlayControlDocument("I1", 9);
  endsSoon.replace(endsSoon.find("2099-12-31"), 10, date);
  endsSoon.replace(endsSoon.find("23:59:59"), 8, stop);
  ASSERT_TRUE(AddSucceeded(t->Request(PostRequest(endsSoon))));
  const std::string i1 = "file://" + t->workDir() + "/ovt/var/I1/index.htm";
  const std::string i2 = "file://" + t->workDir() + "/ovt/var/I2/index.htm";
  // The player takes I1 away at its end: the screen goes blank.
  auto blankAfterI1 = [&] {
    const std::vector<std::string> pages = test::ShownPages(t->process().Output());
    return !pages.empty() && pages.back() == "about:blank" &&
           std::find(pages.begin(), pages.end(), i1) != pages.end();
  };
  for (int i = 0; i < 150 && !blankAfterI1(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(blankAfterI1()) << t->process().Output();

  // A new immediate story the same day is shown and still shown seconds later.
  ASSERT_TRUE(AddSucceeded(Add(*t, "I2", 9)));
  std::this_thread::sleep_for(5s);
  const std::vector<std::string> pages = test::ShownPages(t->process().Output());
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), i2) << t->process().Output();
  EXPECT_EQ(List(*t, 9), (std::vector<std::string>{"I1", "I2"}));
}

TEST_F(StoryCommands, ASentAgainStoryReplacesItsRowAndPostRootAdds) {
  central_.Publish("S1");
  auto t = StartTerminal();
  EXPECT_TRUE(AddSucceeded(Add(*t, "S1", 0)));
  EXPECT_TRUE(AddSucceeded(Add(*t, "S1", 0, "01:00:00", "/")));
  EXPECT_EQ(List(*t, 0), (std::vector<std::string>{"S1"}));
  // Sent again as an immediate story, it leaves the rotation.
  EXPECT_TRUE(AddSucceeded(Add(*t, "S1", 9, "00:00:00", "/ADD.DO")));
  EXPECT_EQ(List(*t, 0), std::vector<std::string>{});
  EXPECT_EQ(List(*t, 9), (std::vector<std::string>{"S1"}));
}

TEST_F(StoryCommands, ABodyInSeveralSegmentsIsStoredWhole) {
  central_.Publish("P1");
  auto t = StartTerminal();
  const std::string small = PlayControlDocument("P1", 0);
  // Larger than the connection's 5000-byte read buffer: blanks between the elements.
  std::string large = small;
  large.insert(large.find("<mode>"), std::string(12000, ' '));
  struct Case {
    const char* name;
    std::string body;
    int pieces;
    int pauseMs;
  } cases[] = {{"small", small, 5, 150}, {"larger than the read buffer", large, 7, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply =
        test::HttpExchange(t->port(), PostRequest(c.body), 30s, c.pieces, c.pauseMs);
    EXPECT_TRUE(AddSucceeded(reply));
    EXPECT_EQ(ReadFile(t->workDir() + "/ProgramLists/play_control_info.xml"), c.body);
    EXPECT_EQ(List(*t, 0), (std::vector<std::string>{"P1"}));
  }
}

TEST_F(StoryCommands, ABodyThatNeverArrivesStoresNothing) {
  central_.Publish("P1");
  auto t = StartTerminal({{"TAVREL_TEST_RECEIVE_TIMEOUT_S", "1"}});
  std::string request = PostRequest(PlayControlDocument("P1", 0));
  request.resize(request.size() - 40);  // the end of the body is never sent
  EXPECT_EQ(t->Request(request), reply::NotFound());
  EXPECT_FALSE(FileExists(t->workDir() + "/ProgramLists/play_control_info.xml"));
  EXPECT_EQ(List(*t, 0), std::vector<std::string>{});
}

TEST_F(StoryCommands, InvalidDocumentsGetTheFailureReplyAndKeepTheStoredStory) {
  central_.Publish("K1");
  auto t = StartTerminal();
  ASSERT_TRUE(AddSucceeded(Add(*t, "K1", 0)));
  const std::string good = PlayControlDocument("K1", 0);
  auto without = [&](const std::string& piece) {
    std::string d = good;
    d.erase(d.find(piece), piece.size());
    return d;
  };
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"not well-formed", PostRequest(good.substr(0, good.size() / 2))},
      {"no mode", PostRequest(without("<mode>0</mode>"))},
      {"no cycle flag", PostRequest(without(" enabled=\"0\""))},
      {"empty body", PostRequest("")},
      {"over 1 MiB", "POST /add.do HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" + good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(AddFailed(t->Request(c.request)));
    EXPECT_EQ(List(*t, 0), (std::vector<std::string>{"K1"}));
  }
}

TEST_F(StoryCommands, TwentyAddsAtOnceGiveTwentyRowsAndTwentyTrees) {
  constexpr int kStories = 20;
  auto id = [](int i) { return "C" + std::to_string(100 + i); };
  for (int i = 0; i < kStories; ++i) {
    central_.Publish({id(i),
                      "<p>" + id(i) + "</p>",
                      {{"1.bin", std::string(30000 + i, 'x')}, {"2.css", "css " + id(i)}}});
  }
  auto t = StartTerminal();
  // More adds at once than may wait for their turn, and more connections than one peer
  // may have: those turned away get the failure reply (or, over the per-peer bound, a
  // closed connection) and are sent again, as the central server does, until every one
  // has succeeded.
  constexpr int kMaxRounds = 10;
  std::set<int> pending;
  for (int i = 0; i < kStories; ++i) pending.insert(i);
  for (int round = 0; round < kMaxRounds && !pending.empty(); ++round) {
    std::vector<std::string> replies(kStories);
    std::vector<std::thread> threads;
    for (int i : pending) {
      threads.emplace_back(
          [&, i] { replies[i] = t->Request(PostRequest(PlayControlDocument(id(i), 0)), 60s); });
    }
    for (auto& th : threads) th.join();
    for (int i : std::set<int>(pending)) {
      if (AddSucceeded(replies[i])) {
        pending.erase(i);
      } else if (!replies[i].empty()) {
        EXPECT_TRUE(AddFailed(replies[i])) << id(i);
      }
    }
  }
  EXPECT_TRUE(pending.empty());
  const std::vector<std::string> listed = List(*t, 0);
  EXPECT_EQ(listed.size(), static_cast<size_t>(kStories));
  std::set<std::string> distinct(listed.begin(), listed.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kStories));
  for (int i = 0; i < kStories; ++i) {
    const std::string tree = t->workDir() + "/ovt/var/" + id(i);
    EXPECT_EQ(ReadFile(tree + "/index.htm"), "<p>" + id(i) + "</p>");
    EXPECT_EQ(ReadFile(tree + "/bg.png"), "background of " + id(i));
    EXPECT_EQ(ReadFile(tree + "/1.bin"), std::string(30000 + i, 'x'));
    EXPECT_EQ(ReadFile(tree + "/2.css"), "css " + id(i));
  }
}

TEST_F(StoryCommands, ClearEmptiesTheScheduleAndTheTreeThenRestarts) {
  central_.Publish("D1");
  central_.Publish("D2");
  auto t = StartTerminal();
  ASSERT_TRUE(AddSucceeded(Add(*t, "D1", 0)));
  ASSERT_TRUE(AddSucceeded(Add(*t, "D2", 9)));
  const std::string ovt = t->workDir() + "/ovt";
  ASSERT_TRUE(test::WriteFile(ovt + "/.keep", "kept"));
  ASSERT_TRUE(test::WriteFile(ovt + "/var/D1/locked.txt", "read-only"));
  chmod((ovt + "/var/D1/locked.txt").c_str(), 0444);

  EXPECT_TRUE(
      IsReply(t->Request(PostRequest("", "/clear.do")), reply::OkHeader(), Texts().ClearSuccess()));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(ovt)) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{".keep"});
  EXPECT_EQ(List(*t, 0), std::vector<std::string>{});
  EXPECT_EQ(List(*t, 9), std::vector<std::string>{});
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!FileExists(t->workDir() + "/restart.called") &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(FileExists(t->workDir() + "/restart.called"));
}

TEST_F(StoryCommands, ClearOfAnUnreadableDatabaseChangesNothing) {
  auto t = StartTerminal();
  // Not a database: the open works, the statement fails.
  ASSERT_TRUE(test::WriteFile(t->workDir() + "/play_control_info.db", std::string(4096, 'z')));
  ASSERT_TRUE(test::MakeDirs(t->workDir() + "/ovt/var/x"));
  ASSERT_TRUE(test::WriteFile(t->workDir() + "/ovt/var/x/page.htm", "stays"));
  EXPECT_TRUE(IsReply(t->Request(PostRequest("", "/clear.do")), reply::ErrorHeader(),
                      Texts().ClearFailure()));
  EXPECT_EQ(ReadFile(t->workDir() + "/ovt/var/x/page.htm"), "stays");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(FileExists(t->workDir() + "/restart.called"));
}

// The header lines of a snapshot reply and its body; false when `reply` has no header.
bool SplitSnapshotReply(const std::string& reply, std::vector<std::string>* lines,
                        std::string* body) {
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  lines->clear();
  for (size_t at = 0; at < end;) {
    const size_t eol = reply.find("\r\n", at);
    lines->push_back(reply.substr(at, eol - at));
    at = eol + 2;
  }
  *body = reply.substr(end + 4);
  return true;
}

TEST_F(StoryCommands, SnapshotOfTheHeadlessScreen) {
  auto t = StartTerminal();
  const std::string reply = t->Request("GET /snapshot.do HTTP/1.1\r\n\r\n");
  std::vector<std::string> lines;
  std::string body;
  ASSERT_TRUE(SplitSnapshotReply(reply, &lines, &body)) << reply.substr(0, 200);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "HTTP/1.0 200 OK");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|)"
                           R"(Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(R"(CurrentDate: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << lines[2];
  EXPECT_EQ(lines[3], "Host: " + Texts().localAddress);
  EXPECT_EQ(lines[4], "Content-Type: image/jpeg");
  EXPECT_EQ(lines[5], "Content-Length: " + std::to_string(body.size()));
  EXPECT_EQ(lines[6], "Connection: Close");
  test::DecodedJpeg jpeg;
  ASSERT_TRUE(test::DecodeJpeg(body, &jpeg));
  EXPECT_EQ(jpeg.width, 1920);
  EXPECT_EQ(jpeg.height, 1080);
  EXPECT_LT(jpeg.RgbAt(960, 540), 0x101010u);
  // Both files stay, named after the local address.
  EXPECT_EQ(ReadFile(t->workDir() + "/" + Texts().localAddress + ".bmp").size(), 8294454u);
  EXPECT_EQ(ReadFile(t->workDir() + "/" + Texts().localAddress + ".jpg"), body);
}

// The file of a shared library that has no BmpToJpg: the libjpeg this test runs with.
std::string LibraryWithoutConverter() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&jpeg_std_error), &info) == 0 || !info.dli_fname) return "";
  return ReadFile(info.dli_fname);
}

// A terminal installed without a working converter next to it (and none on the library
// search path) answers a snapshot with the not-found reply and keeps running.
TEST(SnapshotWithoutConverter, NotFoundReplyAndTheTerminalKeepsRunning) {
  test::TempDir install;
  test::TempDir work;
  const std::string program = install / "tavrel";
  ASSERT_TRUE(test::WriteFile(program, ReadFile(test::BinPath("tavrel"))));
  chmod(program.c_str(), 0755);
  test::MakeDirs(work / "ProgramLists");
  test::WriteFile(work / "config.ini",
                  "[Terminal]\r\nShutdownCommand=touch shutdown.called\r\n"
                  "RebootCommand=touch reboot.called\r\n");
  const int port = test::FreeLoopbackPort();
  test::ChildProcess p;
  ASSERT_TRUE(p.Start(
      {program, "--headless", "--workdir", work.path(), "--command-port", std::to_string(port)},
      work.path(), {{"LD_LIBRARY_PATH", ""}}));
  ASSERT_TRUE(test::WaitForPort(port, 10s));
  struct Case {
    const char* name;
    std::string library;  // what lies beside the program as libjpgdll.so ("" nothing)
  } cases[] = {{"no library", ""},
               {"not a library", "not a shared object"},
               {"a library without BmpToJpg", LibraryWithoutConverter()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.library.empty()) {
      ASSERT_TRUE(test::WriteFile(install / "libjpgdll.so", c.library));
    }
    EXPECT_EQ(test::HttpExchange(port, "GET /snapshot.do HTTP/1.1\r\n\r\n"), reply::NotFound());
    EXPECT_TRUE(p.Running());
  }
  EXPECT_EQ(test::HttpExchange(port, "GET / HTTP/1.1\r\n\r\n"),
            reply::OkHeader() + reply::WelcomePage());
}

}  // namespace
}  // namespace tavrel
