// tavrel-central as a program, driven by curl on loopback: Range and 206, Last-Modified,
// refusals outside its directories, heartbeats (in the terminal's absolute-URL form), the
// test switches, and its command-line errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace tavrel::test {
namespace {

class Central : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stories and content live in separate subdirectories of one temporary directory, with
    // secret.txt beside them, outside both, as the target of escape attempts.
    stories_ = dir_ / "stories";
    content_ = dir_ / "content";
    ASSERT_TRUE(MakeDirs(stories_));
    ASSERT_TRUE(MakeDirs(content_ + "/s1"));
    // The story body is 39 bytes, the Content-Length the tests check.
    ASSERT_TRUE(WriteFile(stories_ + "/7.xml", "<program><url>/s1/a.htm</url></program>"));
    ASSERT_TRUE(WriteFile(content_ + "/s1/a.htm", "0123456789"));
    ASSERT_TRUE(WriteFile(content_ + "/s1/slow.htm", "slow"));
    ASSERT_TRUE(WriteFile(dir_ / "secret.txt", "secret"));
    // A symlink inside the content tree pointing at the outside secret, which the server must
    // refuse.
    ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (content_ + "/s1/link.txt").c_str()), 0);
    struct utimbuf times {
      784111777, 784111777
    };
    // Fixed modification time 784111777, the moment the Last-Modified check expects.
    ASSERT_EQ(utime((content_ + "/s1/a.htm").c_str(), &times), 0);
  }

  void StartCentral(const std::vector<std::string>& switches = {}) {
    // WaitForPort then confirms the server bound this port, printing its output if it did not.
    port_ = FreeLoopbackPort();
    std::vector<std::string> argv = {
        BinPath("tavrel-central"), "--stories", stories_,   "--content", content_, "--port",
        std::to_string(port_),     "--bind",    "127.0.0.1"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    ASSERT_TRUE(central_.Start(argv));
    ASSERT_TRUE(WaitForPort(port_, std::chrono::seconds(10))) << central_.Output();
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }

  // curl with the header in the output; returns curl's exit status.
  int Curl(const std::vector<std::string>& args, std::string* output) {
    // -i puts the response header in the output, --path-as-is sends dot segments unchanged so the
    // server sees them, and --max-time 20 ends curl before RunCommand's 30 s limit.
    std::vector<std::string> argv = {"curl", "-sS", "-i", "--path-as-is", "--max-time", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, output, std::chrono::seconds(30));
  }

  TempDir dir_;
  std::string stories_, content_;
  int port_ = 0;
  ChildProcess central_;
};

TEST_F(Central, ServesStoriesAndContentWithRangeAndLastModified) {
  StartCentral();
  std::string out;
  ASSERT_EQ(Curl({Url("/ovt/client/story.do?id=7")}, &out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("Content-Length: 39\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n\r\n<program><url>/s1/a.htm</url></program>"), std::string::npos);

  ASSERT_EQ(Curl({Url("/ovt/var/s1/a.htm")}, &out), 0) << out;
  EXPECT_NE(out.find("Content-Length: 10\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos);
  // The body is the last 10 bytes, after the header.
  EXPECT_EQ(out.substr(out.size() - 10), "0123456789");

  ASSERT_EQ(Curl({"-H", "Range: bytes=3-5", Url("/ovt/var/s1/a.htm")}, &out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("Content-Range: bytes 3-5/10\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Content-Length: 3\r\n"), std::string::npos) << out;
  // Bytes 3 to 5 inclusive of 0123456789 are 345; the newline before them ends the blank line
  // after the header.
  EXPECT_EQ(out.substr(out.size() - 4), "\n345");

  ASSERT_EQ(Curl({"-r", "7-", Url("/ovt/var/s1/a.htm")}, &out), 0) << out;
  EXPECT_EQ(out.substr(out.size() - 4), "\n789");
  // The file has 10 bytes, so a range starting at offset 10 cannot be satisfied.
  ASSERT_EQ(Curl({"-H", "Range: bytes=10-", Url("/ovt/var/s1/a.htm")}, &out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 416 ", 0), 0u) << out;

  ASSERT_EQ(Curl({"-I", Url("/ovt/var/s1/a.htm")}, &out), 0) << out;  // HEAD
  EXPECT_NE(out.find("Content-Length: 10\r\n"), std::string::npos) << out;
  // A HEAD response carries the length but no body.
  EXPECT_EQ(out.find("0123456789"), std::string::npos) << out;
}

TEST_F(Central, NeverServesAFileOutsideItsDirectories) {
  StartCentral();
  struct Case {
    const char* target;
    const char* status;
  } cases[] = {
      {"/ovt/var/../secret.txt", "403"},
      {"/ovt/var/s1/../../secret.txt", "403"},
      {"/ovt/var/s1/%2e%2e/%2e%2e/secret.txt", "403"},
      {"/ovt/var/..%2fsecret.txt", "403"},
      {"/ovt/var/../stories/7.xml", "403"},
      {"/ovt/var/s1/link.txt", "403"},
      {"/ovt/var/s1", "404"},
      {"/ovt/client/story.do?id=..%2F..%2Fsecret", "404"},
      {"/ovt/client/story.do?id=missing", "404"},
  };
  // Each case checks the status line and that the word secret never appears in headers or body.
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(Curl({Url(c.target)}, &out), 0) << c.target << ": " << out;
    EXPECT_EQ(out.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u)
        << c.target << ": " << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << c.target;
  }
  // A raw request line that curl would tidy up.
  std::string raw = HttpExchange(port_, "GET /ovt/var/./../secret.txt HTTP/1.1\r\n\r\n",
                                 std::chrono::seconds(10));
  EXPECT_EQ(raw.rfind("HTTP/1.1 403 ", 0), 0u) << raw;
}

TEST_F(Central, RecordsTheLastBeatOfEachTerminal) {
  StartCentral();
  // Each beat uses a fresh loopback connection, so the server records peer 127.0.0.1.
  auto beat = [&](const std::string& ip, const std::string& id) {
    // The terminal's own form: the whole URL on the request line.
    return HttpExchange(port_,
                        "GET http://127.0.0.1:" + std::to_string(port_) +
                            "/ovt/client/heartbeat.do?ip=" + ip + "&id=" + id +
                            " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                            "User-Agent: 360 Web Browser\r\nAccept-Encoding: gzip, deflate\r\n"
                            "Host: 127.0.0.1:" +
                            std::to_string(port_) + "\r\nConnection: Keep-Alive\r\n\r\n",
                        std::chrono::seconds(10));
  };
  EXPECT_EQ(beat("10.0.0.7", "10.0.0.7").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  beat("10.0.0.8", "10.0.0.8");
  beat("10.0.0.7", "second");
  std::string out;
  ASSERT_EQ(RunCommand({"curl", "-sS", Url("/status")}, &out), 0) << out;
  EXPECT_EQ(LineCount(out), 2) << out;
  EXPECT_NE(out.find("heartbeat ip=10.0.0.7 id=second peer=127.0.0.1 time="), std::string::npos)
      << out;
  EXPECT_NE(out.find("count=2 age="), std::string::npos) << out;
  EXPECT_EQ(out.find("overdue=yes"), std::string::npos) << out;  // both beat just now
  EXPECT_NE(out.find("heartbeat ip=10.0.0.8 id=10.0.0.8 "), std::string::npos) << out;
  // The server's own log still holds the first beat, while the status page shows only the latest.
  EXPECT_TRUE(central_.WaitForOutput("heartbeat ip=10.0.0.7 id=10.0.0.7 peer=127.0.0.1 time=",
                                     std::chrono::seconds(5)))
      << central_.Output();
}

TEST_F(Central, BendsChosenPathsWithTheTestSwitches) {
  // Each switch maps a path to a value: a forced status, a body cut after 5 bytes, a redirect
  // target and a delay for paths matching slow*.
  StartCentral({"--status", "/ovt/var/s1/a.htm=503", "--truncate", "/ovt/client/story.do?id=7=5",
                "--redirect", "/ovt/var/old.htm=/ovt/var/s1/slow.htm", "--delay",
                "/ovt/var/s1/slow*=4000"});
  std::string out;
  ASSERT_EQ(Curl({Url("/ovt/var/s1/a.htm")}, &out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << out;

  // The body announced whole and ended early: curl reports a partial transfer.
  EXPECT_EQ(Curl({Url("/ovt/client/story.do?id=7")}, &out), 18) << out;
  EXPECT_NE(out.find("Content-Length: 39\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 5), "<prog");

  ASSERT_EQ(Curl({Url("/ovt/var/old.htm")}, &out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("Location: /ovt/var/s1/slow.htm\r\n"), std::string::npos) << out;

  // The delayed path outlasts a client that waits one second; the same file follows the
  // redirect and arrives once the delay has passed.
  EXPECT_EQ(RunCommand({"curl", "-sS", "--max-time", "1", Url("/ovt/var/s1/slow.htm")}, &out), 28)
      << out;
  ASSERT_EQ(RunCommand({"curl", "-sS", "-L", "--max-time", "30", Url("/ovt/var/old.htm")}, &out), 0)
      << out;
  // Without -i only the body is printed, so the whole output equals the file.
  EXPECT_EQ(out, "slow");
  // Paths without a switch are untouched.
  ASSERT_EQ(Curl({Url("/ovt/client/story.do?id=8")}, &out), 0) << out;
  // id=8 has no story file, so it gets 404 with no switch involved.
  EXPECT_EQ(out.rfind("HTTP/1.1 404 ", 0), 0u) << out;
}

TEST_F(Central, EndsOnSigterm) {
  StartCentral();
  central_.Signal(SIGTERM);
  // SIGTERM must end the server with exit status 0 within 10 s.
  int status = central_.Wait(std::chrono::seconds(10));
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Central, BadInputGetsOneLineAndAFailureStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      {{"--stories", stories_}, 2, "--stories DIR and --content DIR are required"},
      {{"--stories", dir_ / "none", "--content", content_}, 2, "is not a directory"},
      {{"--stories", stories_, "--content", content_, "--port", "x"}, 2, "not a port"},
      {{"--stories", stories_, "--content", content_, "--status", "/a=200"}, 2, "500 to 599"},
      {{"--stories", stories_, "--content", content_, "--bind", "10.255.255.254"},
       1,
       "cannot listen on 10.255.255.254"},
  };
  // Usage errors exit 2 and a failure to listen exits 1; each case also prints exactly one line on
  // stderr.
  for (const Case& c : cases) {
    ToolRun run = RunTool("tavrel-central", c.args, std::chrono::seconds(10));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // A port another program holds.
  StartCentral();
  ToolRun run =
      RunTool("tavrel-central",
              {"--stories", stories_, "--content", content_, "--port", std::to_string(port_)},
              std::chrono::seconds(10));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + std::to_string(port_)), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace tavrel::test
