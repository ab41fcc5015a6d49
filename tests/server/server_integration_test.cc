// The real `tavrel --headless` on a loopback port: replies as a real client (curl) and a
// raw socket see them, the receive time-out and its log entry (shortened through the
// test-only seam TAVREL_TEST_RECEIVE_TIMEOUT_S), the power commands and their order
// relative to the reply, the bind failure, the end on SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "server/reply_texts.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::Terminal;
using test::TerminalOptions;

std::string Curl(int port, const std::string& path) {
  std::string out;
  int st = test::RunCommand(
      {"curl", "-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(port) + path}, &out,
      20s);
  EXPECT_EQ(st, 0) << out;
  return out;
}

TEST(ServerIntegration, CurlGetsTheWelcomePageAndAStaticFile) {
  Terminal t;
  test::MakeDirs(t.workDir() + "/WebPages/news");
  test::WriteFile(t.workDir() + "/WebPages/page.htm", "<p>page</p>");
  test::WriteFile(t.workDir() + "/WebPages/news/Default.htm", "news");
  utimbuf tm{1700000000, 1700000000};
  utime((t.workDir() + "/WebPages/page.htm").c_str(), &tm);
  ASSERT_TRUE(t.Start());
  EXPECT_EQ(Curl(t.port(), "/"), reply::WelcomePage());
  // The Last-Modified line is the first line of the body.
  EXPECT_EQ(Curl(t.port(), "/page.htm"),
            "Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n<p>page</p>");
  EXPECT_NE(Curl(t.port(), "/news").find("\r\n\r\nnews"), std::string::npos);
  // Exact bytes on a raw connection, command paths without regard to case.
  EXPECT_EQ(t.Request("GET / HTTP/1.1\r\n\r\n"), reply::OkHeader() + reply::WelcomePage());
  EXPECT_EQ(t.Request("GET /missing.htm HTTP/1.1\r\n\r\n"), "HTTP/1.1 404 not found \r\n\r\n");
  EXPECT_EQ(t.Request("GET /../config.ini HTTP/1.1\r\n\r\n"), "HTTP/1.1 404 not found \r\n\r\n");
  EXPECT_EQ(t.Request("GET /a?b HTTP/1.1\r\n\r\n"), "");
  // The first log line names the mode; the request entries follow.
  std::string out = t.process().Output();
  EXPECT_EQ(out.rfind("Tavrel 1.0: headless mode\n", 0), 0u) << out;
  EXPECT_NE(out.find("HTTP服务器开始工作！\n"), std::string::npos);
  // (Start's probe of the port was connection 1.)
  EXPECT_NE(out.find("服务器连接 # 2 \n     IP地址：127.0.0.1 端口："), std::string::npos);
  EXPECT_NE(out.find("     请求：GET / HTTP/1.1\n"), std::string::npos);
}

TEST(ServerIntegration, ReceiveTimeoutAttemptsNotFoundAndLogsTheError) {
  TerminalOptions o;
  o.env["TAVREL_TEST_RECEIVE_TIMEOUT_S"] = "1";
  Terminal t(o);
  ASSERT_TRUE(t.Start());
  // A client that sends nothing after connecting.
  EXPECT_EQ(t.Request("", 8s), "HTTP/1.1 404 not found \r\n\r\n");
  ASSERT_TRUE(t.process().WaitForOutput("     时间：", 5s));
  const std::string out = t.process().Output();
  EXPECT_NE(out.find("\nWINSOCK错误\n     服务器:\n     错误信息：接收超时(Receive timeout) 错误\n"
                     "     时间："),
            std::string::npos)
      << out;
  // The listener goes on.
  EXPECT_EQ(t.Request("GET / HTTP/1.1\r\n\r\n"), reply::OkHeader() + reply::WelcomePage());
}

TEST(ServerIntegration, PowerCommandsRunBeforeTheReply) {
  // Each command takes a moment: a reply written before it ended would find no marker.
  Terminal t;
  test::WriteFile(t.workDir() + "/config.ini",
                  "[Terminal]\r\nShutdownCommand=sleep 0.3; touch shutdown.called\r\n"
                  "RebootCommand=sleep 0.3; touch reboot.called\r\n");
  ASSERT_TRUE(t.Start());
  const std::regex shutdownReply(
      "HTTP/1\\.1 200 OK\r\n\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\nShutdown\\.\\.\\. "
      "\r\n\r\n");
  const std::regex restartReply(
      "HTTP/1\\.1 200 OK\r\n\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\nRestart\\.\\.\\. "
      "\r\n\r\n");
  std::string r = t.Request("POST /SHUTDOWN.DO HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(test::FileExists(t.workDir() + "/shutdown.called"));
  EXPECT_TRUE(std::regex_match(r, shutdownReply)) << r;
  EXPECT_FALSE(test::FileExists(t.workDir() + "/reboot.called"));
  r = t.Request("post /restart.do HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(test::FileExists(t.workDir() + "/reboot.called"));
  EXPECT_TRUE(std::regex_match(r, restartReply)) << r;
  // Restart does not restart the program: RestartApp.sh is not run.
  EXPECT_FALSE(test::FileExists(t.workDir() + "/restart.called"));
}

TEST(ServerIntegration, BindFailureIsLoggedAndTheTerminalKeepsRunning) {
  test::PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  test::TerminalOptions options;
  options.port = holder.port();
  test::Terminal terminal(options);
  ASSERT_TRUE(terminal.Start());  // the holder accepts on the port, not the terminal
  test::ChildProcess& p = terminal.process();
  ASSERT_TRUE(p.WaitForOutput("     时间：", 10s)) << p.Output();
  const std::string out = p.Output();
  EXPECT_NE(out.find("\nWINSOCK错误\n     主程序：\n     错误信息：绑定地址(Bind)   错误号：#" +
                     std::to_string(EADDRINUSE) + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("HTTP服务器开始工作！"), std::string::npos);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(p.Running());
  p.Signal(SIGTERM);
  int st = p.Wait(5s);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST(ServerIntegration, SigtermAndSigintEndTheTerminalPromptly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Terminal t;
    ASSERT_TRUE(t.Start());
    t.process().Signal(sig);
    int st = t.process().Wait(5s);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "signal " << sig << " status " << st;
  }
}

TEST(ServerIntegration, CommandLine) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* output;  // the start of what it prints
  } cases[] = {
      {{"--bogus"}, 2, "tavrel: unknown option '--bogus'"},
      {{"--command-port", "0"}, 2, "tavrel: option --command-port needs a port number"},
      {{"--command-port", "65536"}, 2, "tavrel: option --command-port needs a port number"},
      {{"--command-port=abc"}, 2, "tavrel: option --command-port needs a port number"},
      {{"--workdir"}, 2, "tavrel: option --workdir needs a value"},
      {{"--headless=yes"}, 2, "tavrel: option --headless takes no value"},
      {{"--headless", "extra"}, 2, "tavrel: unknown option 'extra'"},
      {{"--help"}, 0, "usage: tavrel [--headless]"},
      {{"--version"}, 0, "tavrel 1.0\n"},
      {{"--headless", "--workdir", "/nonexistent-dir-of-tavrel"}, 1, "tavrel: cannot change to"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {test::BinPath("tavrel")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(test::RunCommand(argv, &out, 10s), c.status) << c.args[0];
    EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
    if (c.status != 0) {
      // One clear line.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
  }
}

}  // namespace
}  // namespace tavrel
