// The real `tavrel --headless` against peers that try to hold or abuse it: clients that
// trickle their request (the per-peer bound and the request deadline), peers outside
// AllowFrom, adds queued behind one stuck on a hung central server, a story id that would
// inject a header line into the request to the central server, a page outside the
// content tree, a central server that fails the description or one listed file, and
// downloads left unfinished by an earlier run. The central server is a scripted one on 127.0.0.1;
// other peers connect from 127.0.0.2.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/http_download.h"
#include "playback/headless_browser.h"
#include "server/reply_texts.h"
#include "server/server_limits.h"
#include "store/schedule_store.h"
#include "tests/download/scripted_server.h"
#include "tests/server/story_fixture.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::AddFailed;
using test::AddSucceeded;
using test::PlayControlDocument;
using test::PostRequest;
using test::ReadFile;
using test::ScriptedServer;
using test::Terminal;
using test::TerminalOptions;

const std::string kWelcome = reply::OkHeader() + reply::WelcomePage();
const std::string kGetRoot = "GET / HTTP/1.1\r\n\r\n";

// What a peer got: the bytes, and whether the terminal closed the connection (rather than
// the wait ending).
struct Outcome {
  std::string reply;
  bool closed = false;
};

// Sends `request` from `source`, then reads until the terminal closes or `limit` passes.
Outcome ExchangeFrom(const std::string& source, int port, const std::string& request,
                     std::chrono::milliseconds limit = 10s) {
  Outcome out;
  const int fd = test::ConnectLoopbackFrom(source, port);
  if (fd < 0) return out;
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// A client that sends its request line one byte every `pauseMs`, never ending it, for at
// most `limit`; it notes what it received and whether the terminal closed on it first.
class Trickler {
 public:
  Trickler(int port, std::chrono::milliseconds limit, int pauseMs = 200) {
    fd_ = test::ConnectLoopbackFrom("127.0.0.1", port);
    if (fd_ < 0) return;
    thread_ = std::thread([this, limit, pauseMs] {
      const auto end = std::chrono::steady_clock::now() + limit;
      char buf[4096];
      while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, pauseMs) > 0) {
          const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
          if (n <= 0) {
            closedByTerminal_ = true;
            return;
          }
          received_.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (::send(fd_, "G", 1, MSG_NOSIGNAL) != 1) {
          closedByTerminal_ = true;
          return;
        }
      }
    });
  }
  ~Trickler() {
    Join();
    if (fd_ >= 0) ::close(fd_);
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool connected() const { return fd_ >= 0; }
  // After Join().
  bool closedByTerminal() const { return closedByTerminal_; }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::thread thread_;
  bool closedByTerminal_ = false;
  std::string received_;
};

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// True when `path` itself (not what a link leads to) is a regular file.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Polls `condition` every 50 ms, at most `limit`.
template <typename F>
bool WaitUntil(F condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Four clients from one address trickling their request lines hold their peer's bound:
// a fifth from that address is closed at once without a reply, while a peer from
// another address is answered. The request deadline (3 s here) ends each trickler with
// the receive time-out, long before it would have stopped trickling.
TEST(HostilePeers, TricklersHoldOnlyTheirOwnPeersSlotsAndMeetTheRequestDeadline) {
  TerminalOptions o;
  o.extraConfig = "MaxConnectionsPerPeer=4\r\n";
  o.env["TAVREL_TEST_REQUEST_DEADLINE_S"] = "3";
  Terminal t(o);
  ASSERT_TRUE(t.Start());
  // The start-up check's connection, from 127.0.0.1 too, holds one of its slots until the
  // terminal has read its close (logged as a failed header read) and let it go.
  ASSERT_TRUE(
      WaitUntil([&] { return Count(t.process().Output(), "获取头部信息(ReadHeaderLine)") >= 1; }));
  std::this_thread::sleep_for(100ms);
  constexpr int kTricklers = 4;
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<Trickler>(t.port(), 15s));
    ASSERT_TRUE(tricklers.back()->connected());
  }
  std::this_thread::sleep_for(300ms);  // all four accepted and being served

  const Outcome over = ExchangeFrom("127.0.0.1", t.port(), kGetRoot);
  EXPECT_TRUE(over.closed);
  EXPECT_EQ(over.reply, "");
  EXPECT_EQ(ExchangeFrom("127.0.0.2", t.port(), kGetRoot).reply, kWelcome);

  for (auto& tr : tricklers) {
    tr->Join();
    EXPECT_TRUE(tr->closedByTerminal());
    // The not-found reply is attempted; a byte sent just as the terminal closed may turn
    // the close into a reset that overtakes it.
    if (!tr->received().empty()) {
      EXPECT_EQ(tr->received(), reply::NotFound());
    }
  }
  const std::string out = t.process().Output();
  EXPECT_GE(Count(out, "接收超时(Receive timeout)"), static_cast<size_t>(kTricklers)) << out;
  EXPECT_EQ(Count(out, "127.0.0.1 already has 4 connections served"), 1u) << out;
  // Once they are gone, the address is served again.
  EXPECT_EQ(ExchangeFrom("127.0.0.1", t.port(), kGetRoot).reply, kWelcome);
}

// With AllowFrom set, a peer outside it is closed at once without a reply (logged once a
// minute), a peer inside it is answered, and a bad entry is logged and ignored.
TEST(HostilePeers, AllowFromServesOnlyItsPeers) {
  TerminalOptions o;
  o.extraConfig = "AllowFrom=127.0.0.2, 10.0.0.0/8, bogus/99\r\n";
  Terminal t(o);
  ASSERT_TRUE(t.Start());
  for (int i = 0; i < 2; ++i) {
    const Outcome refused = ExchangeFrom("127.0.0.1", t.port(), kGetRoot);
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.reply, "");
  }
  EXPECT_EQ(ExchangeFrom("127.0.0.2", t.port(), kGetRoot).reply, kWelcome);
  const std::string out = t.process().Output();
  EXPECT_EQ(Count(out, "127.0.0.1 is not in AllowFrom"), 1u) << out;
  EXPECT_EQ(Count(out, "AllowFrom entry \"bogus/99\""), 1u) << out;
  EXPECT_EQ(Count(out, "请求：GET /"), 1u) << out;  // only the allowed peer's request
}

// A terminal whose schedule table exists, with `central` as its central server.
std::unique_ptr<Terminal> StartTerminalFor(const ScriptedServer& central) {
  TerminalOptions o;
  o.centralPort = central.port();
  auto t = std::make_unique<Terminal>(o);
  CreateStoryTable(t->workDir() + "/play_control_info.db", "play_control_info");
  EXPECT_TRUE(t->Start());
  return t;
}

// One add stuck on a central server that never answers, kMaxWaitingAdds more waiting
// behind it: the next add and a clear get the failure reply at once, and a list is
// answered.
TEST(HostilePeers, AddsBeyondTheWaitingBoundFailAtOnce) {
  ScriptedServer hung(
      [](ScriptedServer::Connection& c) { ScriptedServer::HoldWithoutReading(c, 120000); });
  auto t = StartTerminalFor(hung);
  auto add = [&](const std::string& id) {
    return t->Request(PostRequest(PlayControlDocument(id, 0)), 60s);
  };
  std::vector<std::thread> adds;
  adds.emplace_back([&] { add("700"); });
  ASSERT_TRUE(WaitUntil([&] { return hung.connections() >= 1; }));
  for (int i = 1; i <= kMaxWaitingAdds; ++i)
    adds.emplace_back([&, i] { add(std::to_string(700 + i)); });
  ASSERT_TRUE(WaitUntil(
      [&] { return Count(t->process().Output(), "POST /add.do") == 1u + kMaxWaitingAdds; }));
  std::this_thread::sleep_for(500ms);  // the waiting ones have read their bodies

  EXPECT_TRUE(AddFailed(t->Request(PostRequest(PlayControlDocument("799", 0)), 10s)));
  // A clear waits in the same line: it is turned away at once too.
  const std::string clear = t->Request("POST /clear.do HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 10s);
  EXPECT_EQ(clear.rfind(reply::ErrorHeader(), 0), 0u) << clear;
  EXPECT_EQ(Count(t->process().Output(), "clear refused"), 1u);
  const std::string list = t->Request("GET /list.do?type=0 HTTP/1.1\r\n\r\n", 10s);
  EXPECT_EQ(list.rfind(reply::OkHeader(), 0), 0u) << list;
  EXPECT_EQ(Count(t->process().Output(), "add refused"), 1u);
  EXPECT_EQ(hung.connections(), 1);  // the waiting adds never reached the central server

  t->process().Signal(SIGKILL);
  t->process().Wait(5s);
  for (auto& th : adds) th.join();
}

// A central server that answers by path: `routes` maps a request path to the whole reply;
// other paths get 404. Routes may change while it runs.
class RoutedCentral {
 public:
  RoutedCentral()
      : server_([this](ScriptedServer::Connection& c) {
          const size_t start = c.request.find(' ') + 1;
          const std::string path = c.request.substr(start, c.request.find(' ', start) - start);
          std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
          {
            std::lock_guard<std::mutex> lock(mu_);
            auto it = routes_.find(path);
            if (it != routes_.end()) reply = it->second;
          }
          ScriptedServer::Send(c, reply);
        }) {}

  void Route(const std::string& path, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mu_);
    routes_[path] = reply;
  }
  static std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Publishes story `id`: its description and files "<file> of <id>".
  void Publish(const std::string& id, const std::vector<std::string>& items) {
    Route("/ovt/client/story.do?id=" + id, Ok(test::StoryDescription(id, items)));
    Route("/ovt/var/" + id + "/index.htm", Ok("index.htm of " + id));
    Route("/ovt/var/" + id + "/bg.png", Ok("bg.png of " + id));
    for (const auto& name : items) Route("/ovt/var/" + id + "/" + name, Ok(name + " of " + id));
  }
  // Requests whose path starts with `prefix`.
  size_t RequestsFor(const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.rfind("GET " + prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  ScriptedServer& server() { return server_; }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> routes_;  // guarded by mu_
  ScriptedServer server_;
};

class CentralFailures : public ::testing::Test {
 protected:
  void SetUp() override { t_ = StartTerminalFor(central_.server()); }

  std::string Add(const std::string& idText) {
    return t_->Request(PostRequest(PlayControlDocument(idText, 0)));
  }
  std::string Listed() { return t_->Request("GET /list.do?type=0 HTTP/1.1\r\n\r\n"); }
  std::string Tree(const std::string& rel) { return ReadFile(t_->workDir() + "/ovt/var/" + rel); }
  std::string Work(const std::string& rel) { return t_->workDir() + "/" + rel; }

  RoutedCentral central_;
  std::unique_ptr<Terminal> t_;
};

// A story id with a CR LF, a tab or a blank never reaches the central server (no header
// line of the sender's making) and stores nothing.
TEST_F(CentralFailures, AnIdThatWouldBreakTheRequestIsRefused) {
  central_.Publish("8", {});
  for (const char* id : {"8&#13;&#10;X-Injected: yes", "8&#10;X-Injected: yes", "8 9", "8&#9;9"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(AddFailed(Add(id)));
  }
  EXPECT_EQ(central_.RequestsFor("/ovt/client/story.do"), 0u);
  for (const auto& r : central_.server().requests()) {
    EXPECT_EQ(r.find("X-Injected"), std::string::npos) << r;
  }
  EXPECT_EQ(Listed().find("<item"), std::string::npos);
}

// A story whose page lies outside the content tree (climbing, with '\\' or through a link
// in the tree) gets the failure reply: nothing is fetched or stored, and the immediate
// story is never shown.
TEST_F(CentralFailures, APageOutsideTheContentTreeIsRefused) {
  central_.Publish("603", {});
  ASSERT_TRUE(test::MakeDirs(Work("ovt/var")));
  ASSERT_EQ(::symlink("/etc", Work("ovt/var/etc").c_str()), 0);
  const std::string page = "<url>/603/index.htm</url>";
  for (const char* url : {"/../../../../../etc/passwd", "\\..\\..\\..\\..\\etc\\passwd",
                          "/603/../../../etc/passwd", "/etc/passwd"}) {
    SCOPED_TRACE(url);
    std::string document = PlayControlDocument("603", 9);
    document.replace(document.find(page), page.size(), std::string("<url>") + url + "</url>");
    EXPECT_TRUE(AddFailed(t_->Request(PostRequest(document))));
  }
  EXPECT_EQ(central_.server().requests().size(), 0u);
  EXPECT_EQ(Listed().find("<item"), std::string::npos);
  const std::string out = t_->process().Output();
  for (size_t at = out.find(NavigationLogLine("")); at != std::string::npos;
       at = out.find(NavigationLogLine(""), at + 1)) {
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(line.find("passwd"), std::string::npos) << line;
  }
  // The same story with its page in the tree is added.
  EXPECT_TRUE(AddSucceeded(t_->Request(PostRequest(PlayControlDocument("603", 9)))));
}

// The description of story 601 cannot be had whole (a server error, a body that always
// ends early): the add fails, the story added before keeps its row, its files and its
// description, none of its files is fetched again, and nothing half-written stays.
TEST_F(CentralFailures, WithoutItsDescriptionAStoryIsNotStored) {
  central_.Publish("600", {"a.js"});
  ASSERT_TRUE(AddSucceeded(Add("600")));
  const std::string description600 = ReadFile(Work("ProgramLists/program_info.xml"));
  const size_t fetched600 = central_.RequestsFor("/ovt/var/600/");
  ASSERT_EQ(fetched600, 3u);
  const std::string truncated = test::StoryDescription("601", {"b.js"}).substr(0, 60);
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {"ends early", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    central_.Route("/ovt/client/story.do?id=601", c.reply);
    EXPECT_TRUE(AddFailed(Add("601")));
    const std::string list = Listed();
    EXPECT_NE(list.find("<item id=\"600\">"), std::string::npos) << list;
    EXPECT_EQ(list.find("<item id=\"601\">"), std::string::npos) << list;
    EXPECT_EQ(central_.RequestsFor("/ovt/var/"), fetched600);
    EXPECT_EQ(ReadFile(Work("ProgramLists/program_info.xml")), description600);
    EXPECT_FALSE(test::FileExists(Work("ProgramLists/program_info.xml") + kPartialSuffix));
    EXPECT_EQ(Tree("600/a.js"), "a.js of 600");
  }
}

// One listed file is missing on the central server: the row is stored and the files that
// arrived stay, but the add answers the failure reply; sent again once the file is
// there, it succeeds.
TEST_F(CentralFailures, AMissingFileStoresTheRowAndFailsTheAdd) {
  central_.Publish("602", {"a.js", "late.js"});
  central_.Route("/ovt/var/602/late.js", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(AddFailed(Add("602")));
  EXPECT_NE(Listed().find("<item id=\"602\">"), std::string::npos);
  EXPECT_EQ(Tree("602/index.htm"), "index.htm of 602");
  EXPECT_EQ(Tree("602/a.js"), "a.js of 602");
  EXPECT_FALSE(test::FileExists(Work("ovt/var/602/late.js")));

  central_.Route("/ovt/var/602/late.js", RoutedCentral::Ok("late.js of 602"));
  EXPECT_TRUE(AddSucceeded(Add("602")));
  EXPECT_EQ(Tree("602/late.js"), "late.js of 602");
}

// A folder of the content tree that is a link to a folder elsewhere: no listed file is
// written through it (the add fails as for any file that did not arrive), and no folder
// is made there.
TEST_F(CentralFailures, NoFileIsFetchedThroughALinkOutOfTheTree) {
  test::TempDir elsewhere;
  ASSERT_TRUE(test::MakeDirs(Work("ovt/var/605")));
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), Work("ovt/var/605/lib").c_str()), 0);
  central_.Publish("605", {"lib/a.js", "lib/deeper/b.js", "c.js"});
  EXPECT_TRUE(AddFailed(Add("605")));
  EXPECT_NE(Listed().find("<item id=\"605\">"), std::string::npos);
  EXPECT_EQ(Tree("605/index.htm"), "index.htm of 605");
  EXPECT_EQ(Tree("605/c.js"), "c.js of 605");
  EXPECT_FALSE(test::FileExists(elsewhere / "a.js"));
  EXPECT_FALSE(test::FileExists(elsewhere / "deeper"));
}

// Links at the ProgramLists files lead out of the working folder: an add replaces each
// link by a file of its own and writes nothing through it.
TEST_F(CentralFailures, LinksAtTheProgramListsFilesAreNotWrittenThrough) {
  test::TempDir elsewhere;
  const char* names[] = {"play_control_info.xml", "program_info.xml", "program_info.txt"};
  for (const char* name : names) {
    ASSERT_TRUE(test::WriteFile(elsewhere / name, "precious"));
    ASSERT_EQ(
        ::symlink((elsewhere / name).c_str(), Work(std::string("ProgramLists/") + name).c_str()),
        0);
  }
  central_.Publish("604", {"a.js"});
  EXPECT_TRUE(AddSucceeded(Add("604")));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(elsewhere / name), "precious");
    EXPECT_TRUE(IsRegularFile(Work(std::string("ProgramLists/") + name)));
  }
  EXPECT_EQ(Tree("604/a.js"), "a.js of 604");
}

// What someone left at the snapshot's picture names is no obstacle: a FIFO at the bitmap's
// name does not hold the snapshot (nor every later one), and a link there or at the
// JPEG's name is replaced, its target left as it was.
TEST(HostilePeers, SnapshotFilesThatAreNoFilesAreReplaced) {
  Terminal t;
  test::TempDir elsewhere;
  const std::string bmp = t.workDir() + "/" + test::Texts().localAddress + ".bmp";
  const std::string jpg = t.workDir() + "/" + test::Texts().localAddress + ".jpg";
  ASSERT_EQ(::mkfifo(bmp.c_str(), 0644), 0);
  ASSERT_TRUE(t.Start());
  const std::string snapshot = "GET /snapshot.do HTTP/1.1\r\n\r\n";
  const auto isPicture = [](const std::string& reply) {
    return reply.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 &&
           reply.find("Content-Type: image/jpeg") != std::string::npos;
  };
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(isPicture(t.Request(snapshot, 20s))) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
  EXPECT_TRUE(IsRegularFile(bmp));

  ASSERT_TRUE(test::WriteFile(elsewhere / "bmp", "precious"));
  ASSERT_TRUE(test::WriteFile(elsewhere / "jpg", "precious"));
  ASSERT_EQ(::unlink(bmp.c_str()), 0);
  ASSERT_EQ(::unlink(jpg.c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "bmp").c_str(), bmp.c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "jpg").c_str(), jpg.c_str()), 0);
  EXPECT_TRUE(isPicture(t.Request(snapshot, 20s)));
  EXPECT_EQ(ReadFile(elsewhere / "bmp"), "precious");
  EXPECT_EQ(ReadFile(elsewhere / "jpg"), "precious");
  EXPECT_TRUE(IsRegularFile(bmp));
  EXPECT_TRUE(IsRegularFile(jpg));
}

// Temporary files of downloads an earlier run left unfinished are removed at start-up;
// finished files stay.
TEST(HostilePeers, UnfinishedDownloadsAreRemovedAtStart) {
  Terminal t;
  const std::string w = t.workDir();
  ASSERT_TRUE(test::MakeDirs(w + "/ovt/var/s1/img"));
  ASSERT_TRUE(test::WriteFile(w + "/ovt/var/s1/img/a.jpg" + kPartialSuffix, "half"));
  ASSERT_TRUE(test::WriteFile(w + "/ovt/var/s1/index.htm" + kPartialSuffix, "half"));
  ASSERT_TRUE(test::WriteFile(w + "/ovt/var/s1/index.htm", "whole"));
  ASSERT_TRUE(test::WriteFile(w + "/ProgramLists/program_info.xml" + kPartialSuffix, "half"));
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(test::FileExists(w + "/ovt/var/s1/img/a.jpg" + kPartialSuffix));
  EXPECT_FALSE(test::FileExists(w + "/ovt/var/s1/index.htm" + kPartialSuffix));
  EXPECT_FALSE(test::FileExists(w + "/ProgramLists/program_info.xml" + kPartialSuffix));
  EXPECT_EQ(ReadFile(w + "/ovt/var/s1/index.htm"), "whole");
  EXPECT_NE(t.process().Output().find("unfinished downloads removed: 3"), std::string::npos)
      << t.process().Output();
}

}  // namespace
}  // namespace tavrel
