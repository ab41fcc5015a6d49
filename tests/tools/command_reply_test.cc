// tavrelctl's judgement of the terminal's replies, its list ids and snapshot pictures.
#include "tools/command_reply.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tavrel::tools {
namespace {

// A status line and blank line with no header fields, the shape of the terminal's replies ahead of
// their dated body.
const std::string kOk = "HTTP/1.1 200 OK\r\n\r\n";
// The date line that opens most reply bodies; the error rows expect it to be quoted in the problem
// text.
const std::string kDate = "2026-12-08 04:35:03\r\n";

// An OK status alone does not make an add succeed; the GBK body must carry the success text. A
// first line of "HTTP Error!" is quoted with the date that follows. Letters in place of status
// digits ("2OO") mean "not an HTTP reply". A list without its closing tag is incomplete. A
// snapshot shorter than its Content-Length reports both byte counts.
TEST(CommandReply, JudgesEveryCommandsReplies) {
  struct Case {
    CtlCommand command;
    std::string reply;
    const char* problem;  // nullptr: success; else a part of the reason
  } cases[] = {
      {CtlCommand::kAdd, kOk + kDate + Gbk("添加节目到10.0.0.7成功"), nullptr},
      {CtlCommand::kAdd, kOk + kDate + Gbk("添加节目到10.0.0.7失败"), "add failed"},
      {CtlCommand::kAdd, kOk + kDate, "does not report success"},
      {CtlCommand::kAdd, "", "without a reply"},
      {CtlCommand::kAdd, "HTTP Error!\r\n\r\n" + kDate + Gbk("请求错误\n"),
       "\"HTTP Error!\": 2026-12-08 04:35:03"},
      {CtlCommand::kAdd, "HTTP/1.1 404 not found \r\n\r\n", "404 not found"},
      {CtlCommand::kClear, kOk + kDate + "10.0.0.7: Clear Database Success! \r\n\r\n", nullptr},
      {CtlCommand::kClear,
       "HTTP Error!\r\n\r\n" + kDate + "10.0.0.7: Clear Database Failure! \r\n\r\n", "HTTP Error!"},
      {CtlCommand::kClear, kOk + kDate + "10.0.0.7: Clear Database Failure! \r\n\r\n",
       "could not clear"},
      {CtlCommand::kRestart, kOk + kDate + "Restart... \r\n\r\n", nullptr},
      {CtlCommand::kShutdown, kOk + kDate + "Shutdown... \r\n\r\n", nullptr},
      {CtlCommand::kShutdown, "HTTP/1.1 500 Internal Server Error\r\n\r\n",
       "answered \"HTTP/1.1 500 Internal Server Error\""},
      {CtlCommand::kShutdown, "garbage", "not an HTTP reply"},
      {CtlCommand::kShutdown, "HTTP/1.1 2OO OK\r\n\r\n", "not an HTTP reply"},
      {CtlCommand::kList,
       kOk + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n</list>\r\n", nullptr},
      {CtlCommand::kList, kOk + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n",
       "incomplete"},
      {CtlCommand::kSnapshot,
       "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n\xFF\xD8\xFF\xE0",
       nullptr},
      {CtlCommand::kSnapshot, "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n\xFF\xD8\xFF\xE0",
       "incomplete (4 of 9 bytes)"},
  };
  for (const Case& c : cases) {
    std::string problem;
    bool ok = JudgeReply(c.command, c.reply, &problem);
    if (c.problem == nullptr) {
      EXPECT_TRUE(ok) << c.reply << " -> " << problem;
    } else {
      EXPECT_FALSE(ok) << c.reply;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.reply << " -> " << problem;
      // Every problem must fit on one line.
      EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
  }
}

// The status line and header are dropped, and GBK is converted to UTF-8. Inner CRLFs become LF and
// trailing line ends are cut, while the trailing space before them stays. Text with no header
// comes back unchanged.
TEST(CommandReply, PrintsTheBodyAsUtf8) {
  EXPECT_EQ(ReplyBodyText(kOk + kDate + Gbk("添加节目到10.0.0.7成功")),
            "2026-12-08 04:35:03\n添加节目到10.0.0.7成功");
  EXPECT_EQ(ReplyBodyText(kOk + kDate + "Restart... \r\n\r\n"), "2026-12-08 04:35:03\nRestart... ");
  EXPECT_EQ(ReplyBodyText("no header at all"), "no header at all");
}

// Ids are returned as stored and not unescaped, so id="a"b" yields a"b, and a GBK id comes out as
// UTF-8. An empty list gives no ids, and a closing tag before the opening one is rejected.
TEST(CommandReply, ReadsListIdsAsStoredEvenUnescaped) {
  const std::string reply = kOk + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n" +
                            "<item id=\"23\">vdk test</item>\r\n" +
                            "<item id=\"a\"b\">vdk test</item>\r\n" + "<item id=\"" + Gbk("新闻") +
                            "\">vdk test</item>\r\n" + "</list>\r\n";
  std::vector<std::string> ids;
  ASSERT_TRUE(ParseListIds(reply, &ids));
  EXPECT_EQ(ids, (std::vector<std::string>{"23", "a\"b", "新闻"}));
  ASSERT_TRUE(ParseListIds(kOk + "<list>\r\n</list>\r\n", &ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(ParseListIds(kOk + "</list><list>", &ids));
}

// The Content-Length name matches in any case, and spaces around its value are ignored. A body
// that does not begin like a JPEG ("BMx"), or a non-numeric length, makes extraction fail.
TEST(CommandReply, ExtractsTheSnapshotPicture) {
  std::string jpeg, problem;
  ASSERT_TRUE(ExtractSnapshot(
      "HTTP/1.0 200 OK\r\ncontent-length:  3 \r\nConnection: Close\r\n\r\n\xFF\xD8\xFF", &jpeg,
      &problem))
      << problem;
  EXPECT_EQ(jpeg, "\xFF\xD8\xFF");
  EXPECT_FALSE(ExtractSnapshot("HTTP/1.0 200 OK\r\n\r\n\xFF\xD8\xFF", &jpeg, &problem));
  EXPECT_NE(problem.find("no Content-Length"), std::string::npos);
  EXPECT_FALSE(ExtractSnapshot("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nBMx", &jpeg, &problem));
  EXPECT_NE(problem.find("not a JPEG"), std::string::npos);
  EXPECT_FALSE(ExtractSnapshot("HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", &jpeg, &problem));
}

}  // namespace
}  // namespace tavrel::tools
