// tavrelctl's command line and the requests it builds.
#include "tools/ctl_options.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

using Args = std::vector<std::string>;

// A target is required before anything else is checked, even when a command is given. A port must
// be non-empty and within 1-65535. A host must be non-empty and free of spaces. --parallel 0 and
// 257 both fail. Options the snapshot command does not take end in its usage message.
TEST(CtlOptions, RefusesMalformedCommandLinesWithOneLine) {
  struct Case {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "--terminal HOST[:PORT] or --terminals FILE is required"},
      {{"list", "0"}, "--terminal HOST[:PORT] or --terminals FILE is required"},
      {{"--terminal", "h", "--parallel", "0", "clear"}, "--parallel"},
      {{"--terminal", "h", "--parallel", "257", "clear"}, "--parallel"},
      {{"--terminal", "h", "snapshot", "-o", "d", "--contact-sheet"}, "snapshot takes -o FILE"},
      {{"--terminal", "h", "snapshot", "-o", "d", "--sheet", "s.jpg"}, "snapshot takes -o FILE"},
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
    // The second argument is today's date, which becomes the default --begin of a built add
    // document.
    EXPECT_FALSE(ParseCtlOptions(c.args, "2026-12-08", &options, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Two --terminal options, or a --terminals file, make a fleet; a single --terminal does not.
TEST(CtlOptions, SeveralTerminalsMakeAFleet) {
  CtlOptions o;
  std::string error;
  ASSERT_TRUE(
      ParseCtlOptions({"--terminal", "10.0.0.7", "--terminal", "10.0.0.8:8000", "--parallel", "4",
                       "snapshot", "-o", "shots", "--contact-sheet", "all.jpg"},
                      "2026-12-08", &o, &error))
      << error;
  ASSERT_EQ(o.terminals.size(), 2u);
  EXPECT_EQ(o.terminals[0].Label(), "10.0.0.7");  // the default port is left out
  EXPECT_EQ(o.terminals[1].Label(), "10.0.0.8:8000");
  EXPECT_EQ(o.parallel, 4);
  EXPECT_EQ(o.output, "shots");
  EXPECT_EQ(o.contactSheet, "all.jpg");
  EXPECT_TRUE(IsFleet(o));
  // Parsing into the same object again resets parallel to kDefaultParallel, so each parse starts
  // from defaults.
  ASSERT_TRUE(ParseCtlOptions({"--terminal", "h", "clear"}, "2026-12-08", &o, &error));
  EXPECT_FALSE(IsFleet(o));
  EXPECT_EQ(o.parallel, kDefaultParallel);
  ASSERT_TRUE(ParseCtlOptions({"--terminals", "fleet.txt", "clear"}, "2026-12-08", &o, &error));
  EXPECT_TRUE(IsFleet(o));
  EXPECT_EQ(o.terminalsFile, "fleet.txt");
}

// Lines starting with '#' are skipped, and so are lines of only spaces or tabs. CR and surrounding
// spaces are trimmed, and the last line needs no newline. A bad line is reported with its number
// and its text in quotes.
TEST(CtlOptions, TerminalListsTakeOneTerminalALine) {
  std::vector<CtlTarget> targets;
  std::string error;
  ASSERT_TRUE(ParseTerminalList("# lobby\n127.0.1.1\r\n  127.0.1.2:9000  \n\n\t\n127.0.1.3",
                                &targets, &error))
      << error;
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].Label(), "127.0.1.1");
  EXPECT_EQ(targets[1].port, 9000);
  EXPECT_EQ(targets[2].host, "127.0.1.3");
  struct Case {
    const char* text;
    const char* error;
  } bad[] = {
      {"127.0.1.1\n127.0.1.2:0\n", "line 2: \"0\" is not a port (1-65535)"},
      {"a b\n", "line 1: \"a b\" is not HOST or HOST:PORT"},
  };
  for (const Case& c : bad) {
    // Cleared so each bad text starts from an empty list. The error is then compared whole, not by
    // fragment.
    targets.clear();
    EXPECT_FALSE(ParseTerminalList(c.text, &targets, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Commands that change the terminal are POSTs with Content-Length 0; list and snapshot are GETs
// with no length. Host always carries the port, even the default 52114 that Label leaves out.
// Every request asks to close the connection.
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
    // Without --timeout, each of these commands waits kReplyTimeoutSeconds.
    EXPECT_EQ(ReplyTimeoutSeconds(options), kReplyTimeoutSeconds);
  }
}

TEST(CtlOptions, AnAddCarriesItsBodyWithAnExactLength) {
  CtlOptions options;
  std::string error;
  // With --story and --url, the document is built from the options rather than read from a file.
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
  // Content-Length counts bytes, 13, not the 9 characters of the body.
  EXPECT_NE(request.find("\r\nContent-Length: 13\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
  // The body follows the blank line directly, and nothing comes after it.
  EXPECT_EQ(request.find("\r\n\r\n") + 4 + body.size(), request.size());
  // Walks each header line up to the blank line. Each one, counted with its CRLF, must stay under
  // 100 bytes.
  for (size_t start = 0, end; (end = request.find("\r\n", start)) < request.find("\r\n\r\n");
       start = end + 2) {
    EXPECT_LT(end - start + 2, 100u) << "a header line the terminal would cut";
  }

  // A file argument turns buildDocument off.
  ASSERT_TRUE(
      ParseCtlOptions({"--terminal", "t", "add", "doc.xml"}, "2026-12-08", &options, &error));
  EXPECT_FALSE(options.buildDocument);
  EXPECT_EQ(options.file, "doc.xml");
  // Without --timeout, an add waits kAddReplyTimeoutSeconds rather than kReplyTimeoutSeconds.
  EXPECT_EQ(ReplyTimeoutSeconds(options), kAddReplyTimeoutSeconds);
}

}  // namespace
}  // namespace tavrel::tools
