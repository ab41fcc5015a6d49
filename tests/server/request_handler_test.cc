// Request parsing pieces: the content length, the request line split, the ".." rule,
// the HTTP date, and the header reader over a real loopback connection.
#include "server/request_handler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "platform/codepage.h"
#include "server/reply_texts.h"
#include "server/static_file.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(GetContentLength, SaturatingValueOfALineEndedByCrLf) {
  const struct {
    const char* line;
    int expected;
  } cases[] = {
      {"content-length: 42\r\n", 42},
      {"content-length:42\r\n", 42},
      {"content-length:   7   \r\n", 7},
      {"content-length: 42", 0},  // no CR LF
      {"content-length: 42\n", 0},
      {"content-length: \r\n", 0},
      {"content-length: abc\r\n", 0},
      {"content-length: 12abc\r\n", 12},
      {"content-length: -5\r\n", -5},
      {"content-length: 4294967396\r\n", INT_MAX},  // saturates, never wraps to 100
      {"content-length: -99999999999\r\n", INT_MIN},
      {"x-content-length: 9\r\n", 9},
      {"host: a\r\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetContentLength(c.line), c.expected) << c.line;
}

TEST(SplitRequestLine, MethodAndPathWhenAThirdFieldFollows) {
  const struct {
    const char* line;
    bool ok;
    const char* method;
    const char* path;
  } cases[] = {
      {"GET / HTTP/1.1\r\n", true, "GET", "/"},
      {"get /LIST.DO?TYPE=9 HTTP/1.0\r\n", true, "get", "/LIST.DO?TYPE=9"},
      {"POST /add.do x\r\n", true, "POST", "/add.do"},
      {"GET  HTTP/1.1\r\n", true, "GET", ""},
      {"HELLO\r\n", false, "", ""},
      {"GET /\r\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string method, path;
    EXPECT_EQ(SplitRequestLine(c.line, &method, &path), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(method, c.method);
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST(IsSafeRelativePath, DotDotSegmentsAreRefused) {
  EXPECT_TRUE(IsSafeRelativePath(""));
  EXPECT_TRUE(IsSafeRelativePath("a.txt"));
  EXPECT_TRUE(IsSafeRelativePath("news/Default.htm"));
  EXPECT_TRUE(IsSafeRelativePath("a..b/..c/d.."));
  EXPECT_TRUE(IsSafeRelativePath("./a"));
  EXPECT_FALSE(IsSafeRelativePath(".."));
  EXPECT_FALSE(IsSafeRelativePath("../etc/passwd"));
  EXPECT_FALSE(IsSafeRelativePath("news/../a.txt"));
  EXPECT_FALSE(IsSafeRelativePath("news/.."));
  EXPECT_FALSE(IsSafeRelativePath("/../x"));
}

TEST(ReplyTexts, FixedBytes) {
  EXPECT_EQ(reply::WelcomePage().size(), 123u);
  EXPECT_EQ(reply::NotFound(), "HTTP/1.1 404 not found \r\n\r\n");
  EXPECT_EQ(reply::BadRequest(), "\xC7\xEB\xC7\xF3\xB4\xED\xCE\xF3\n");  // 请求错误 in GBK
  EXPECT_NE(reply::WelcomePage().find("<p>\xA1\xA1</p>"), std::string::npos);  // U+3000
  EXPECT_EQ(reply::FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(reply::FormatHttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
  ConnectionTexts t = ConnectionTexts::Compose(0, "10.0.0.9");
  EXPECT_EQ(t.ClearSuccess(), "10.0.0.9: Clear Database Success! \r\n\r\n");
  EXPECT_EQ(t.ClearFailure(), "10.0.0.9: Clear Database Failure! \r\n\r\n");
  EXPECT_EQ(GbkToUtf8(t.AddSuccess()), "添加节目到10.0.0.9成功");
  EXPECT_EQ(t.GmtDate(), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(ReadHeaderLines, LastContentLengthCountsAndTheBodyStaysBuffered) {
  const int port = test::FreeLoopbackPort();
  CBlockSocket listener;
  listener.Create(kBlockStreamSocket);
  listener.Bind(SocketAddressV4::FromDotted("127.0.0.1", static_cast<uint16_t>(port)));
  listener.Listen();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string headers =
      "Host: t\r\nContent-Length: 3\r\nCONTENT-LENGTH:  5 \r\nX: y\r\n\r\nHELLO";
  ASSERT_EQ(send(fd, headers.data(), headers.size(), 0), (ssize_t)headers.size());
  CHttpBlockSocket conn;
  SocketAddressV4 peer;
  ASSERT_TRUE(listener.Accept(conn, &peer, nullptr));
  EXPECT_EQ(ReadHeaderLines(conn), 5);
  EXPECT_EQ(std::string(conn.ReadBuffer(), static_cast<size_t>(conn.BufferedCount())), "HELLO");
  close(fd);
}

}  // namespace
}  // namespace tavrel
