// tavrelctl as a program: what it sends, how it judges a scripted terminal's replies
// (exit status, UTF-8 output, one line on standard error), and its error paths: an
// unreachable terminal, bad options, missing or unusable document files.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"
#include "tools/contact_sheet.h"

namespace tavrel::test {
namespace {

// A bare 200 status line followed by an empty header. The terminal's body follows it in each
// reply.
const std::string kOk = "HTTP/1.1 200 OK\r\n\r\n";
// The first body line of a reply, which tavrelctl prints with the carriage return removed.
const std::string kDate = "2026-12-08 04:35:03\r\n";

std::string Terminal(const ScriptedTerminal& t) {
  return "127.0.0.1:" + std::to_string(t.port());
}

// The document is built from command-line options. The reply body arrives in Gbk but must reach
// standard output as UTF-8, and standard error stays empty on success.
TEST(Tavrelctl, SendsABuiltDocumentAsUtf8WithItsHeader) {
  ScriptedTerminal terminal(kOk + kDate + Gbk("添加节目到10.0.0.7成功"));
  ToolRun run = RunTool("tavrelctl",
                        {"--terminal", Terminal(terminal), "add", "--story", "新闻", "--url",
                         "/s1/index.htm", "--mode", "9", "--begin", "2026-01-01", "--plan", "1,3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The status line is not printed, and every CRLF in the body becomes a single line feed.
  EXPECT_EQ(run.out, "2026-12-08 04:35:03\n添加节目到10.0.0.7成功\n");

  ASSERT_EQ(terminal.requests().size(), 1u);
  const std::string request = terminal.requests()[0];
  // Header and body went out in one piece and arrived together.
  EXPECT_EQ(terminal.firstReads()[0], request);
  size_t end = request.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  std::string body = request.substr(end + 4);
  EXPECT_EQ(request.rfind("POST /add.do HTTP/1.1\r\n", 0), 0u) << request;
  // Content-Length must count the body's bytes after the blank line, and the UTF-8 story makes
  // bytes differ from characters.
  EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos)
      << request;
  EXPECT_NE(body.find("<story>新闻</story>"), std::string::npos) << body;  // UTF-8
  EXPECT_NE(body.find("<mode>9</mode>"), std::string::npos);
  // "--plan 1,3" becomes one item element per day.
  EXPECT_NE(body.find("<plan><item>1</item><item>3</item></plan>"), std::string::npos);
}

// The byte order mark is stripped before sending, and Content-Length counts the stripped body.
TEST(Tavrelctl, SendsADocumentFileWithoutItsByteOrderMark) {
  TempDir dir;
  const std::string doc =
      "<pc><story>7</story><mode>0</mode><cycle enabled=\"0\"><mode>0</mode></cycle></pc>";
  ASSERT_TRUE(WriteFile(dir / "doc.xml", "\xEF\xBB\xBF" + doc));
  ScriptedTerminal terminal(kOk + kDate + Gbk("添加节目到10.0.0.7成功"));
  ToolRun run = RunTool("tavrelctl", {"--terminal", Terminal(terminal), "add", dir / "doc.xml"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(terminal.requests().size(), 1u);
  const std::string request = terminal.requests()[0];
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), doc);
  EXPECT_NE(request.find("Content-Length: " + std::to_string(doc.size()) + "\r\n"),
            std::string::npos);
}

// Each row gives a command, the raw reply, the expected exit status, the expected standard output
// and part of the single standard-error line. A non-200 first line or the add's failure wording
// exits 1 but still prints the body. An empty reply exits 1 with nothing printed. The list
// converts a Gbk id to UTF-8. A snapshot shorter than its Content-Length is refused.
TEST(Tavrelctl, JudgesTheTerminalsReplies) {
  struct Case {
    std::vector<std::string> command;
    std::string reply;
    int status;
    const char* out;    // standard output
    const char* error;  // a part of the one line on standard error ("" when none)
  } cases[] = {
      {{"clear"},
       kOk + kDate + "10.0.0.7: Clear Database Success! \r\n\r\n",
       0,
       "2026-12-08 04:35:03\n10.0.0.7: Clear Database Success! \n",
       ""},
      {{"clear"},
       "HTTP Error!\r\n\r\n" + kDate + "10.0.0.7: Clear Database Failure! \r\n\r\n",
       1,
       "2026-12-08 04:35:03\n10.0.0.7: Clear Database Failure! \n",
       "HTTP Error!"},
      {{"add", "--story", "1", "--url", "/a.htm", "--mode", "0"},
       kOk + kDate + Gbk("添加节目到10.0.0.7失败"),
       1,
       "2026-12-08 04:35:03\n添加节目到10.0.0.7失败\n",
       "the add failed"},
      {{"restart"},
       kOk + kDate + "Restart... \r\n\r\n",
       0,
       "2026-12-08 04:35:03\nRestart... \n",
       ""},
      {{"shutdown"},
       kOk + kDate + "Shutdown... \r\n\r\n",
       0,
       "2026-12-08 04:35:03\nShutdown... \n",
       ""},
      {{"shutdown"}, "", 1, "", "closed the connection without a reply"},
      {{"list", "0"},
       kOk +
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n<item id=\"23\">vdk test</item>"
           "\r\n<item id=\"" +
           Gbk("新闻") + "\">vdk test</item>\r\n</list>\r\n",
       0,
       "23\n新闻\n",
       ""},
      {{"list", "1"}, "HTTP/1.1 404 not found \r\n\r\n", 1, "", "404 not found"},
      {{"snapshot", "-o", "/dev/null"},
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n\xFF\xD8\xFF",
       1,
       "",
       "picture is incomplete"},
  };
  for (const Case& c : cases) {
    ScriptedTerminal terminal(c.reply);
    // The global --terminal option must come before the command words.
    std::vector<std::string> args = {"--terminal", Terminal(terminal)};
    args.insert(args.end(), c.command.begin(), c.command.end());
    ToolRun run = RunTool("tavrelctl", args);
    EXPECT_EQ(run.status, c.status) << c.command[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.command[0];
    // *c.error is false only for the empty string, which marks rows that expect silence on
    // standard error.
    if (*c.error) {
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(Tavrelctl, SavesTheSnapshotPicture) {
  TempDir dir;
  // The Content-Length of 104 below is these 4 header bytes plus the 100 filler bytes.
  const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'x');
  ScriptedTerminal terminal(
      "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 104\r\n"
      "Connection: Close\r\n\r\n" +
      picture);
  ToolRun run =
      RunTool("tavrelctl", {"--terminal", Terminal(terminal), "snapshot", "-o", dir / "s.jpg"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The picture must be saved byte for byte, with nothing added or trimmed.
  EXPECT_EQ(ReadFile(dir / "s.jpg"), picture);
  EXPECT_EQ(terminal.requests()[0].rfind("GET /snapshot.do HTTP/1.1\r\n", 0), 0u);
}

// The fleet comes from a file holding a comment line, a blank line and three addresses, plus one
// --terminal option, with at most two terminals contacted at once.
TEST(Tavrelctl, AFleetGetsTheCommandInParallelAndASummary) {
  // Three terminals that answer, one nobody listens on.
  std::string screen;
  std::string error;
  // A picture built by BuildContactSheet from one entry serves as the valid JPEG that every
  // answering terminal returns.
  ASSERT_TRUE(tools::BuildContactSheet({{"", ""}}, &screen, &error)) << error;
  const std::string snapshotReply =
      "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
      std::to_string(screen.size()) + "\r\nConnection: Close\r\n\r\n" + screen;
  ScriptedTerminal a(snapshotReply), b(snapshotReply), c(snapshotReply);
  // A free loopback port with nothing listening makes the fourth terminal fail to connect.
  const std::string down = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "fleet.txt",
                        "# the lobby\n" + Terminal(a) + "\n" + Terminal(b) + "\n\n" + down + "\n"));
  ToolRun run = RunTool(
      "tavrelctl", {"--terminals", dir / "fleet.txt", "--terminal", Terminal(c), "--parallel", "2",
                    "snapshot", "-o", dir / "shots", "--contact-sheet", dir / "sheet.jpg"});
  // One failed terminal is enough to make the whole run exit 1.
  EXPECT_EQ(run.status, 1) << run.err;  // one terminal failed
  // Standard error is no TTY here: one progress line per terminal, then the failure line.
  EXPECT_EQ(LineCount(run.err), 5) << run.err;
  EXPECT_NE(run.err.find("4/4 "), std::string::npos) << run.err;
  // The table: a header, one line per terminal in the order given, the count.
  EXPECT_NE(run.out.find("terminal "), std::string::npos) << run.out;
  for (const ScriptedTerminal* t : {&c, &a, &b}) {
    // Each picture is saved under the terminal's address, with the colon replaced by an
    // underscore.
    const std::string name = "127.0.0.1_" + std::to_string(t->port()) + ".jpg";
    EXPECT_EQ(ReadFile(dir / ("shots/" + name)), screen) << name;
    EXPECT_NE(run.out.find(Terminal(*t) + "  ok "), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find(down + "  FAILED "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("4 terminals: 3 ok, 1 failed\n"), std::string::npos) << run.out;
  tools::RgbPicture sheet;
  ASSERT_TRUE(tools::DecodeJpeg(ReadFile(dir / "sheet.jpg"), 1, &sheet));
  // The expected width is two cells plus a margin on each side and one between them.
  EXPECT_EQ(sheet.width, tools::kSheetMargin + 2 * (tools::kCellWidth + tools::kSheetMargin));

  // All answer: status 0. A list prints each terminal's ids in its detail.
  ScriptedTerminal l1(kOk + "<list>\r\n<item id=\"s1\">vdk test</item>\r\n</list>\r\n");
  ScriptedTerminal l2(kOk + "<list>\r\n</list>\r\n");
  // Two --terminal options also form a fleet, so the summary table is printed. Every terminal
  // answering gives status 0.
  run = RunTool("tavrelctl", {"--terminal", Terminal(l1), "--terminal", Terminal(l2), "list", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(Terminal(l1) + "  ok "), std::string::npos) << run.out;
  // The list ids appear indented under the terminal's line in the table.
  EXPECT_NE(run.out.find("  s1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 terminals: 2 ok, 0 failed\n"), std::string::npos) << run.out;
}

// Connection failures exit 1, while unreadable, malformed or oversized documents and bad options
// exit 2. In every case standard output stays empty and standard error holds exactly one line.
TEST(Tavrelctl, BadInputGetsOneLineAndAFailureStatus) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "broken.xml", "<pc><story>7</story>"));
  // The 6000 blanks push a well-formed document past the size tavrelctl accepts, so only the size
  // is at fault.
  ASSERT_TRUE(
      WriteFile(dir / "big.xml", "<pc><story>7</story><mode>0</mode><cycle enabled=\"0\"/>" +
                                     std::string(6000, ' ') + "</pc>"));
  // Nothing listens on this port, so connecting to it is refused.
  const std::string unused = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      {{"--terminal", unused, "clear"}, 1, "cannot connect to the terminal at "},
      {{"--terminal", unused, "list", "0"}, 1, "Connection refused"},
      {{"--terminal", "no-such-host.invalid", "clear"}, 1, "cannot find the terminal"},
      {{"--terminal", unused, "add", dir / "missing.xml"}, 2, "cannot read"},
      {{"--terminal", unused, "add", dir.path()}, 2, "cannot read"},
      {{"--terminal", unused, "add", dir / "broken.xml"}, 2, "not well-formed"},
      {{"--terminal", unused, "add", dir / "big.xml"}, 2, "too large"},
      {{"--terminal", unused, "add", "--story", "1", "--url", "/a", "--mode", "0", "--start",
        "7:00"},
       2,
       "--start"},
      {{"--terminal", unused, "list", "5"}, 2, "list takes one play mode"},
      {{"list", "0"}, 2, "--terminal HOST[:PORT] or --terminals FILE is required"},
      {{"--terminal", "host:port", "clear"}, 2, "not a port"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool("tavrelctl", c.args, std::chrono::seconds(30));
    EXPECT_EQ(run.status, c.status) << c.error << ": " << run.err;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.error;
  }
}

}  // namespace
}  // namespace tavrel::test
