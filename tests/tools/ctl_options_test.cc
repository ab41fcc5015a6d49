// tavrelctl's command line and the requests it builds.
#include "tools/ctl_options.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

using Args = std::vector<std::string>;

TEST(CtlOptions, RefusesMalformedCommandLinesWithOneLine) {
  struct Case {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "--terminal HOST[:PORT] is required"},
      {{"list", "0"}, "--terminal HOST[:PORT] is required"},
      {{"--terminal"}, "--terminal needs a value"},
      {{"--terminal", "host:0", "clear"}, "not a port"},
      {{"--terminal", "host:99999", "clear"}, "not a port"},
      {{"--terminal", "host:", "clear"}, "not a port"},
      {{"--terminal", ":52114", "clear"}, "not HOST or HOST:PORT"},
      {{"--terminal", "a b", "clear"}, "not HOST or HOST:PORT"},
      {{"--terminal", "h", "--timeout", "0", "clear"}, "--timeout"},
      {{"--terminal", "h", "--color", "x", "clear"}, "unknown option --color"},
      {{"--terminal", "h"}, "no command given"},
      {{"--terminal", "h", "reboot"}, "unknown command \"reboot\""},
      {{"--terminal", "h", "list"}, "list takes one play mode"},
      {{"--terminal", "h", "list", "2"}, "list takes one play mode"},
      {{"--terminal", "h", "list", "0", "1"}, "list takes one play mode"},
      {{"--terminal", "h", "snapshot"}, "snapshot takes -o FILE"},
      {{"--terminal", "h", "snapshot", "out.jpg"}, "snapshot takes -o FILE"},
      {{"--terminal", "h", "clear", "now"}, "clear takes no arguments"},
      {{"--terminal", "h", "add"}, "add needs FILE"},
      {{"--terminal", "h", "add", "a.xml", "b.xml"}, "no further arguments"},
      {{"--terminal", "h", "add", "--story", "1", "--url", "/a.htm"}, "add needs FILE"},
      {{"--terminal", "h", "add", "--story", "1", "--url", "/a.htm", "--mode"}, "needs a value"},
      {{"--terminal", "h", "add", "--story", "1", "--url", "/a.htm", "--mode", "3"}, "--mode"},
      {{"--terminal", "h", "add", "--story", "1", "--url", "/a", "--mode", "0", "--plan", "1,x"},
       "--plan"},
      {{"--terminal", "h", "add", "--story", "1", "--url", "/a", "--mode", "0", "--speed", "2"},
       "unknown option --speed"},
  };
  for (const Case& c : cases) {
    CtlOptions options;
    std::string error;
    EXPECT_FALSE(ParseCtlOptions(c.args, "2026-12-08", &options, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(CtlOptions, BuildsEachCommandsRequest) {
  struct Case {
    Args args;
    const char* request;
  } cases[] = {
      {{"--terminal", "10.0.0.7", "clear"},
       "POST /clear.do HTTP/1.1\r\nHost: 10.0.0.7:52114\r\nUser-Agent: tavrelctl\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {{"--terminal", "t:8000", "list", "9"},
       "GET /list.do?type=9 HTTP/1.1\r\nHost: t:8000\r\nUser-Agent: tavrelctl\r\n"
       "Connection: close\r\n\r\n"},
      {{"--terminal", "t", "snapshot", "-o", "s.jpg"},
       "GET /snapshot.do HTTP/1.1\r\nHost: t:52114\r\nUser-Agent: tavrelctl\r\n"
       "Connection: close\r\n\r\n"},
      {{"--terminal", "t", "restart"},
       "POST /restart.do HTTP/1.1\r\nHost: t:52114\r\nUser-Agent: tavrelctl\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {{"--terminal", "t", "shutdown"},
       "POST /shutdown.do HTTP/1.1\r\nHost: t:52114\r\nUser-Agent: tavrelctl\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    CtlOptions options;
    std::string error;
    ASSERT_TRUE(ParseCtlOptions(c.args, "2026-12-08", &options, &error)) << error;
    EXPECT_EQ(BuildCommandRequest(options, ""), c.request);
    EXPECT_EQ(ReplyTimeoutSeconds(options), kReplyTimeoutSeconds);
  }
}

TEST(CtlOptions, AnAddCarriesItsBodyWithAnExactLength) {
  CtlOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseCtlOptions({"--terminal", "t:1", "--timeout", "7", "add", "--story", "5", "--url",
                       "/s5/i.htm", "--mode", "1", "--start", "08:00:00", "--plan", "1,2"},
                      "2026-12-08", &options, &error))
      << error;
  EXPECT_TRUE(options.buildDocument);
  EXPECT_EQ(options.story.begin, "2026-12-08");  // today when --begin is not given
  EXPECT_EQ(options.story.start, "08:00:00");
  EXPECT_EQ(options.story.plan, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ReplyTimeoutSeconds(options), 7);
  const std::string body = "<a>添加</a>";  // 13 bytes of UTF-8, 6 of them for two characters
  std::string request = BuildCommandRequest(options, body);
  EXPECT_EQ(request.rfind("POST /add.do HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("\r\nContent-Length: 13\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
  EXPECT_EQ(request.find("\r\n\r\n") + 4 + body.size(), request.size());
  for (size_t start = 0, end; (end = request.find("\r\n", start)) < request.find("\r\n\r\n");
       start = end + 2) {
    EXPECT_LT(end - start + 2, 100u) << "a header line the terminal would cut";
  }

  ASSERT_TRUE(
      ParseCtlOptions({"--terminal", "t", "add", "doc.xml"}, "2026-12-08", &options, &error));
  EXPECT_FALSE(options.buildDocument);
  EXPECT_EQ(options.file, "doc.xml");
  EXPECT_EQ(ReplyTimeoutSeconds(options), kAddReplyTimeoutSeconds);
}

}  // namespace
}  // namespace tavrel::tools
