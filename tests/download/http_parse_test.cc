// The downloader's parsers: URLs, HTTP dates, response headers (with redirects), and the
// content-tree rules for objects and content-list lines.
#include <gtest/gtest.h>

#include <ctime>

#include "download/http_download.h"
#include "download/story_content.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Table-driven checks of the downloader's parsers: splitting URLs, reading HTTP dates, judging
// response headers (including where a redirect leads), and deciding which paths and texts may
// enter the content tree or a request line. Each test walks an array of cases and tags every
// expectation with the case's text or name, so a failure names its row. ParseResponseHeader is a
// member that keeps the current URL, host, object, port and referer in the object, and the
// redirect table relies on that state being set by an earlier parse. Date tests pin the time zone
// because dates are read as local time.
struct UrlCase {
  const char* url;
  bool ok;
  const char* host;
  const char* object;
  int port;
};

// Rows cover port handling: a non-numeric port gives 0, an overlong one is clamped to 2147483647,
// and no port gives 80. The scheme matches without regard to case while host and path keep theirs,
// surrounding blanks are trimmed, and a URL without a path or with another scheme is refused.
TEST(HttpDownloadParseUrl, SplitsHttpUrlsWithAPathAndRefusesTheRest) {
  const UrlCase cases[] = {
      {"http://example.org:8080/a/b.htm", true, "example.org", "/a/b.htm", 8080},
      {"HTTP://Example.org/A/B.htm", true, "Example.org", "/A/B.htm", 80},
      {"  http://h/  ", true, "h", "/", 80},
      {"http://h:abc/x", true, "h", "/x", 0},
      {"http://h:99999999999/x", true, "h", "/x", 2147483647},
      {"http://h/x?id=1&y=http://z/", true, "h", "/x?id=1&y=http://z/", 80},
      {"http://h", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"ftp://h/x", false, "", "", 0},
      {"https://h/x", false, "", "", 0},
      {"h/x", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const auto& c : cases) {
    // Outputs start as junk values so each row also proves what ParseUrl writes on refusal: empty
    // host and object and port 0.
    std::string host = "junk", object = "junk";
    int port = -5;
    EXPECT_EQ(CHttpDownload::ParseUrl(c.url, &host, &object, &port), c.ok) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(object, c.object) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

// Asia/Shanghai is eight hours from GMT, so reading the GMT fields as local time gives a value
// visibly different from the true instant; test::LocalTime builds the expected value from the same
// fields.
TEST(HttpDownloadParseHttpDate, ReadsRfc1123DatesAsLocalTime) {
  test::ScopedTimeZone tz("Asia/Shanghai");
  struct Case {
    const char* text;
    // A refused form is not fatal to a header; LastModifiedOrNow below shows ParseResponseHeader
    // then falls back to the current time.
    int64_t expected;  // -1: not read
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", test::LocalTime(1994, 11, 6, 8, 49, 37)},
      {"Tue, 17 Jun 2025 23:05:09 GMT", test::LocalTime(2025, 6, 17, 23, 5, 9)},
      {"Wed,01 JAN 2020 00:00:00 GMT", test::LocalTime(2020, 1, 1)},
      {"Sat, 31 Dec 2022 23:59:59 GMT", test::LocalTime(2022, 12, 31, 23, 59, 59)},
      // An unknown month reads as January.
      {"Mon, 05 Xyz 2021 10:00:00 GMT", test::LocalTime(2021, 1, 5, 10)},
      // The asctime form has no comma; RFC 850's two-digit year is out of range.
      {"Sun Nov  6 08:49:37 1994", -1},
      {"Sunday, 06-Nov-94 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 25:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 08:60:37 GMT", -1},
      {"Sun, 00 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1899 08:49:37 GMT", -1},
      {"Sun, 06 Nov 99999999999 08:49:37 GMT", -1},
      {",", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CHttpDownload::ParseHttpDate(c.text), c.expected) << c.text;
}

struct HeaderCase {
  const char* name;
  const char* header;
  int result;
  int status;
  int64_t contentLength;
};

// Results seen in the rows: 0 for an accepted reply, 1 for the 5xx reply, 2 for a redirect with a
// location, 3 for a refused header. A refused status line leaves status 0, and a refused header
// leaves length 0.
TEST(HttpDownloadParseResponseHeader, JudgementTable) {
  const HeaderCase cases[] = {
      {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0, 200, 5},
      {"names without regard to case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh:   77  \r\n", 0, 200, 77},
      {"first occurrence counts", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n",
       0, 200, 1},
      {"a longer name is another header",
       "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\nContent-Length: 3\r\n", 0, 200, 3},
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 5\r\n", 3, 0, 0},
      {"trailing blank is trimmed away", "HTTP/1.1 200 \r\nContent-Length: 5\r\n", 3, 0, 0},
      {"no line end", "HTTP/1.1 200 OK", 3, 0, 0},
      {"no content length", "HTTP/1.1 200 OK\r\nServer: x\r\n", 3, 200, 0},
      {"content length without line end", "HTTP/1.1 200 OK\r\nContent-Length: 5", 3, 200, 0},
      {"content length zero is accepted here", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", 0, 200,
       0},
      {"negative length reads as zero", "HTTP/1.1 200 OK\r\nContent-Length: -7\r\n", 0, 200, 0},
      {"beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967396\r\n", 0, 200, 4294967396LL},
      {"partial content", "HTTP/1.1 206 Partial Content\r\nContent-Length: 50\r\n", 0, 206, 50},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n", 3, 404, 0},
      {"server error", "HTTP/1.1 503 Busy\r\n", 1, 503, 0},
      {"redirect without location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n", 3, 302, 0},
      {"redirect with empty location", "HTTP/1.1 302 Found\r\nLocation: \r\n", 3, 302, 0},
      {"garbage", "\r\n", 3, 0, 0},
  };
  for (const auto& c : cases) {
    CHttpDownload d;
    // Starting at -1 shows that the parser writes status and length on every path, failures
    // included.
    int64_t length = -1, modified = -1;
    int status = -1;
    EXPECT_EQ(d.ParseResponseHeader(c.header, &length, &status, &modified), c.result) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(length, c.contentLength) << c.name;
  }
}

TEST(HttpDownloadParseResponseHeader, LastModifiedOrNow) {
  test::ScopedTimeZone tz("UTC");
  CHttpDownload d;
  // One object serves every parse here, so the fallback rows also show that a refused date does
  // not keep the 1994 value from the first parse.
  int64_t length = 0, modified = 0;
  int status = 0;
  ASSERT_EQ(
      d.ParseResponseHeader("HTTP/1.1 200 OK\r\nlast-MODIFIED: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                            "Content-Length: 1\r\n",
                            &length, &status, &modified),
      0);
  EXPECT_EQ(modified, test::LocalTime(1994, 11, 6, 8, 49, 37));
  // Forms that are not read keep the current time and never fail the header.
  for (const char* lm : {"Sun Nov  6 08:49:37 1994", "Sun, 45 Nov 1994 08:49:37 GMT", ""}) {
    // The reading is taken before the parse and again after it, so the check passes only if
    // modified holds the clock time of the parse itself.
    int64_t before = time(nullptr);
    ASSERT_EQ(d.ParseResponseHeader(std::string("HTTP/1.1 200 OK\r\nLast-Modified: ") + lm +
                                        "\r\nContent-Length: 1\r\n",
                                    &length, &status, &modified),
              0)
        << lm;
    EXPECT_GE(modified, before) << lm;
    EXPECT_LE(modified, time(nullptr)) << lm;
  }
}

// url is what d.url() reports afterwards. An absolute Location replaces it, and a relative one
// keeps the start URL while host, object and port change.
struct RedirectCase {
  const char* name;
  const char* startUrl;
  const char* location;
  int result;
  const char* url;  // after the redirect
  const char* host;
  const char* object;
  int port;
};

TEST(HttpDownloadParseResponseHeader, RedirectTable) {
  const RedirectCase cases[] = {
      {"absolute URL", "http://a:81/x/y.htm", "http://B.example:8080/New/Path.htm", 2,
       "http://B.example:8080/New/Path.htm", "B.example", "/New/Path.htm", 8080},
      {"scheme in capitals", "http://a/x", "HTTP://b/Z", 2, "HTTP://b/Z", "b", "/Z", 80},
      {"path keeps its case", "http://a:81/x/y.htm", "/Ovt/Var/MixedCase.JPG", 2,
       "http://a:81/x/y.htm", "a", "/Ovt/Var/MixedCase.JPG", 81},
      {"backslashes become slashes", "http://a/x", "\\p\\q.htm", 2, "http://a/x", "a", "/p/q.htm",
       80},
      {"one ../", "http://h/a/b/c.htm", "../z", 2, "http://h/a/z", "h", "/a/z", 80},
      {"same directory", "http://h/a/b/c.htm", "d.htm", 2, "http://h/a/b/d.htm", "h", "/a/b/d.htm",
       80},
      {"../ in the middle", "http://h/a/b/c.htm", "q/../z", 2, "http://h/a/z", "h", "/a/z", 80},
      {"climbing stops at the root", "http://h:90/a/b.htm", "../../../../evil:1/x", 2,
       "http://h:90/evil:1/x", "h", "/evil:1/x", 90},
      {"another scheme is not a URL", "http://h/a", "ftp://x/y", 2, "http://h/ftp://x/y", "h",
       "/ftp://x/y", 80},
      {"an http:// inside a path is taken as the URL", "http://h/a", "/go?to=http://x/", 3,
       "/go?to=http://x/", "", "", 0},
  };
  for (const auto& c : cases) {
    CHttpDownload d;
    // Set the current URL through a header-less parse of the start URL.
    std::string start = std::string("HTTP/1.1 301 Moved\r\nLocation: ") + c.startUrl + "\r\n";
    int64_t length = 0, modified = 0;
    int status = 0;
    // The first parse must return 2 so that startUrl becomes the current URL. The second parse
    // then moves it into referer, which each row checks.
    ASSERT_EQ(d.ParseResponseHeader(start, &length, &status, &modified), 2) << c.name;
    std::string header = std::string("HTTP/1.1 302 Found\r\nlocation: ") + c.location + "\r\n";
    EXPECT_EQ(d.ParseResponseHeader(header, &length, &status, &modified), c.result) << c.name;
    EXPECT_EQ(status, 302);
    EXPECT_EQ(d.referer(), c.startUrl) << c.name;
    EXPECT_EQ(d.url(), c.url) << c.name;
    EXPECT_EQ(d.host(), c.host) << c.name;
    EXPECT_EQ(d.object(), c.object) << c.name;
    EXPECT_EQ(d.port(), c.port) << c.name;
  }
}

// ObjectInContentTree wants the /ovt/var/ prefix and no "." or ".." segment, even inside a query.
// ContentLineAllowed judges a line that will be fetched under /ovt/var, so it needs a leading
// slash and a name after the last slash. Blanks and control bytes are refused, high bytes pass,
// and names such as "..x" or "y.." are ordinary.
TEST(ContentTree, ObjectsAndLines) {
  struct Case {
    const char* text;
    bool object;  // ObjectInContentTree
    bool line;    // ContentLineAllowed
  };
  const Case cases[] = {
      {"/ovt/var/s1/index.htm", true, true},  // fetched as /ovt/var/ovt/var/...
      {"/s1/index.htm", false, true},
      {"/s1/img/a b.jpg", false, false},  // a blank would end the request line's path
      {"/s1/a.jpg HTTP/1.1\r\nX-Injected: yes", false, false},
      {"/s1/a\tb.jpg", false, false},
      {"/s1/a\x7f.jpg", false, false},
      {"/s1/\xbd\xda\xc4\xbf.htm", false, true},  // GBK bytes pass
      {"/s1/", false, false},
      {"/", false, false},
      {"", false, false},
      {"a.jpg", false, false},  // would be fetched as /ovt/vara.jpg: outside the tree
      {"/../etc/passwd", false, false},
      {"/s1/../../x", false, false},
      {"/s1/./x", false, false},
      {"/s1/..", false, false},
      {"/s1/..x/y..", false, true},
      {"/ovt/var/../x", false, false},
      {"/ovt/other/x", false, true},
      {"/ovt/var/a?x=/../../b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ObjectInContentTree(c.text), c.object) << c.text;
    EXPECT_EQ(ContentLineAllowed(c.text), c.line) << c.text;
  }
  // The explicit length 12 keeps the NUL and the b inside the string; built from the bare literal,
  // it would end at "/ovt/var/a".
  EXPECT_FALSE(ObjectInContentTree(std::string("/ovt/var/a\0b", 12)));
}

TEST(RequestText, ControlBytesAndBlanksDoNotFit) {
  struct Case {
    std::string text;
    bool fits;
  };
  // Rows show the rule: CR, LF, tab, NUL, 0x1f, DEL and the blank are refused; bytes of 0x80 and
  // above pass, and so does the empty text. The NUL row needs its explicit length 3 to hold "b".
  const Case cases[] = {
      {"", true},
      {"601", true},
      {"/ovt/client/story.do?id=601&x=%20", true},
      {"\xb9\xfa", true},  // GBK
      {"8\r\nX-Injected: yes", false},
      {"8\n", false},
      {"a b", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x1f", false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsRequestLine(c.text), c.fits) << c.text;
}

}  // namespace
}  // namespace tavrel
