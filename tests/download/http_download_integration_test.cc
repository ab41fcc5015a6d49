// CHttpDownload against real servers on loopback: Debian's nginx on a generated
// configuration for the ordinary paths (full download, resume, up-to-date test, redirect,
// 404, a large file), and a scripted server for what nginx will not do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <random>

#include "download/http_download.h"
#include "tests/download/scripted_server.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::FileExists;
using test::ReadFile;
using test::ScopedCwd;
using test::ScriptedServer;
using test::TempDir;
using test::WriteFile;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

void SetModified(const std::string& path, int64_t t) {
  utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// The terminal's downloader: retry mode 1 (limit 10), no delay, 10 s time-outs.
struct TerminalDownload : CHttpDownload {
  TerminalDownload() {
    SetRetryPolicy(1, 0, 0);
    SetTimeouts(10000, 10000, 10000);
  }
};

// An nginx serving web/ with a content tree; the test's working directory is work/.
class NginxDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Nginx::Available()) GTEST_SKIP() << "nginx is not installed";
    test::MakeDirs(dir_ / "web/ovt/var/s1");
    test::MakeDirs(dir_ / "web/ovt/client");
    test::MakeDirs(dir_ / "work/ProgramLists");
  }
  bool StartNginx(const std::string& extra = "") {
    nginx_ = std::make_unique<test::Nginx>(dir_ / "web", extra);
    return nginx_->Start();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginx_->port()) + path;
  }
  std::string Web(const std::string& rel) const { return dir_ / ("web/" + rel); }
  std::string Work(const std::string& rel) const { return dir_ / ("work/" + rel); }

  TempDir dir_;
  std::unique_ptr<test::Nginx> nginx_;
};

TEST_F(NginxDownload, FullDownloadIntoTheTree) {
  const std::string body = RandomBytes(300 * 1024 + 17, 1);
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/a.bin"), body));
  ASSERT_TRUE(StartNginx());
  ScopedCwd cwd(Work(""));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/a.bin"), kUpToDateTestOff, 0), kDownloadComplete);
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/a.bin")), body);
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/a.bin") + kPartialSuffix));
  EXPECT_FALSE(FileExists(Work("C:")));  // the base directory is never created
  // The same object serves the next download; an existing file is rewritten.
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/a.bin"), "new"));
  EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/a.bin"), kUpToDateTestOff, 0), kDownloadComplete);
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/a.bin")), "new");
}

TEST_F(NginxDownload, ProgramInfoFromTheStoryUrl) {
  ASSERT_TRUE(WriteFile(Web("ovt/client/story.do"), "<program><url>/s1/a.htm</url></program>"));
  ASSERT_TRUE(StartNginx());
  ScopedCwd cwd(Work(""));
  ASSERT_TRUE(WriteFile(Work("ProgramLists/program_info.xml"), std::string(5000, 'x')));
  TerminalDownload d;
  // Without a scheme the URL gets "http://" in front.
  std::string url = Url("/ovt/client/story.do?id=42").substr(7);
  EXPECT_EQ(d.DownloadProgramInfo(url, 0), kDownloadComplete);
  EXPECT_EQ(ReadFile(Work("ProgramLists/program_info.xml")),
            "<program><url>/s1/a.htm</url></program>");
}

TEST_F(NginxDownload, NotFoundFailsWithoutWriting) {
  ASSERT_TRUE(StartNginx());
  ScopedCwd cwd(Work(""));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/missing.htm"), kUpToDateTestOff, 0), kDownloadFailed);
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/missing.htm")));
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/missing.htm") + kPartialSuffix));
  EXPECT_EQ(d.retryCount(), 0u);
}

TEST_F(NginxDownload, RedirectsAreFollowedInsideTheTreeOnly) {
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/New.htm"), "moved here"));
  ASSERT_TRUE(WriteFile(Web("outside.htm"), "not for the tree"));
  ASSERT_TRUE(
      StartNginx("location = /ovt/var/s1/old.htm { return 301 /ovt/var/s1/New.htm; }\n"
                 "location = /ovt/var/s1/evil.htm { return 301 /outside.htm; }\n"));
  ScopedCwd cwd(Work(""));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/old.htm"), kUpToDateTestOff, 0), kDownloadComplete);
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/New.htm")), "moved here");
  EXPECT_FALSE(FileExists(Work("ovt/var/s1/old.htm")));
  EXPECT_EQ(d.referer(), Url("/ovt/var/s1/old.htm"));

  EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/evil.htm"), kUpToDateTestOff, 0), kDownloadFailed);
  EXPECT_FALSE(FileExists(Work("outside.htm")));
  EXPECT_FALSE(FileExists(Work("outside.htm") + kPartialSuffix));
}

// The up-to-date test compares the file the base directory names with the server's size
// and Last-Modified (read as local time: the test runs in UTC to match nginx's GMT).
TEST_F(NginxDownload, UpToDateWithinTwoSeconds) {
  test::ScopedTimeZone tz("UTC");
  const int64_t served = 1700000000;
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/p.jpg"), "0123456789"));
  SetModified(Web("ovt/var/s1/p.jpg"), served);
  ASSERT_TRUE(StartNginx());
  ScopedCwd cwd(Work(""));
  struct Case {
    int64_t offset;
    std::string local;
    int result;
  };
  const Case cases[] = {
      {0, "0123456789", kDownloadUpToDate},  {2, "abcdefghij", kDownloadUpToDate},
      {-2, "abcdefghij", kDownloadUpToDate}, {3, "abcdefghij", kDownloadComplete},
      {-3, "abcdefghij", kDownloadComplete}, {0, "012345678", kDownloadComplete},
  };
  for (const auto& c : cases) {
    std::remove(Work("ovt/var/s1/p.jpg").c_str());
    ASSERT_TRUE(WriteFile(Work("local.jpg"), c.local));
    SetModified(Work("local.jpg"), served + c.offset);
    TerminalDownload d;
    EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/p.jpg"), Work("local.jpg"), 0), c.result)
        << c.offset << " " << c.local;
    EXPECT_EQ(FileExists(Work("ovt/var/s1/p.jpg")), c.result == kDownloadComplete);
    // force skips the test.
    EXPECT_EQ(d.DownloadToTree(Url("/ovt/var/s1/p.jpg"), Work("local.jpg"), 1), kDownloadComplete);
  }
}

TEST_F(NginxDownload, LargeFile) {
  constexpr size_t kSize = 100u << 20;
  {
    std::ofstream out(Web("ovt/var/s1/big.bin"), std::ios::binary);
    std::string block = RandomBytes(1 << 20, 7);
    for (size_t i = 0; i < kSize / block.size(); ++i) {
      block[0] = static_cast<char>(i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ASSERT_TRUE(StartNginx());
  ScopedCwd cwd(Work(""));
  TerminalDownload d;
  ASSERT_EQ(d.DownloadToTree(Url("/ovt/var/s1/big.bin"), kUpToDateTestOff, 0), kDownloadComplete);
  std::ifstream a(Web("ovt/var/s1/big.bin"), std::ios::binary);
  std::ifstream b(Work("ovt/var/s1/big.bin"), std::ios::binary);
  std::string ba(1 << 20, '\0'), bb(1 << 20, '\0');
  size_t total = 0;
  while (a.read(ba.data(), static_cast<std::streamsize>(ba.size())) || a.gcount() > 0) {
    b.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    ASSERT_EQ(a.gcount(), b.gcount());
    ASSERT_TRUE(std::equal(ba.begin(), ba.begin() + a.gcount(), bb.begin())) << total;
    total += static_cast<size_t>(a.gcount());
  }
  EXPECT_EQ(total, kSize);
  EXPECT_FALSE(b.read(bb.data(), 1));
}

// A body that ends early is continued with a Range request from the partial file; nginx
// answers 206 and the rest is appended. The scripted server relays nginx's replies and
// cuts the first one short.
TEST_F(NginxDownload, ResumesAPartialFileWith206) {
  const std::string body = RandomBytes(200000, 3);
  ASSERT_TRUE(WriteFile(Web("ovt/var/s1/r.bin"), body));
  ASSERT_TRUE(StartNginx());
  const int nginxPort = nginx_->port();
  ScriptedServer relay([nginxPort](ScriptedServer::Connection& c) {
    std::string reply = test::HttpExchange(nginxPort, c.request, std::chrono::seconds(10));
    size_t headerEnd = reply.find("\r\n\r\n") + 4;
    ScriptedServer::Send(c, c.index == 0 ? reply.substr(0, headerEnd + 70000) : reply);
  });
  ScopedCwd cwd(Work(""));
  test::MakeDirs(Work("ovt/var/s1"));
  ASSERT_TRUE(WriteFile(Work("ovt/var/s1/r.bin"), "the good old file"));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(relay.base() + "/ovt/var/s1/r.bin", kUpToDateTestOff, 0),
            kDownloadComplete);
  EXPECT_EQ(ReadFile(Work("ovt/var/s1/r.bin")), body);
  auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
  EXPECT_NE(requests[1].find("Range: bytes=70000-\r\n"), std::string::npos) << requests[1];
}

// ---- the scripted server ----

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

std::string Ok(const std::string& body) {
  return Reply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

class ScriptedDownload : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeDirs(dir_ / "ProgramLists"); }
  TempDir dir_;
  ScopedCwd cwd_{dir_.path()};
};

TEST_F(ScriptedDownload, RequestBytes) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    if (c.index == 0) {
      ScriptedServer::Send(c, Reply("302 Found", "Location: /ovt/var/Dir/B.txt\r\n", ""));
    } else {
      ScriptedServer::Send(c, Ok("hello"));
    }
  });
  // A file of the same name in the base directory never gives a Range offset.
  test::MakeDirs(dir_ / "C:");
  ASSERT_TRUE(WriteFile(dir_ / "C:/a.txt", std::string(100, 'z')));
  TerminalDownload d;
  const std::string url = server.base() + "/ovt/var/a.txt";
  EXPECT_EQ(d.DownloadToTree(url, kUpToDateTestOff, 0), kDownloadComplete);
  EXPECT_EQ(ReadFile(dir_ / "ovt/var/Dir/B.txt"), "hello");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "GET /ovt/var/a.txt HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "User-Agent: HttpDownload/2.0\r\n"
            "Connection: close\r\n"
            "\r\n");
  EXPECT_EQ(requests[1],
            "GET /ovt/var/Dir/B.txt HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "User-Agent: HttpDownload/2.0\r\n"
            "Referer: " +
                url +
                "\r\n"
                "Connection: close\r\n"
                "\r\n");
}

// A body that ends early: the next request continues the partial file, and whether the
// server answers 206 (append) or 200 (start again), the file comes out whole; a good file
// in the tree is only replaced once the new one is complete.
TEST_F(ScriptedDownload, EarlyEndContinuesWithRange) {
  const std::string body = "0123456789abcdefghij";
  for (bool partial : {true, false}) {
    ScriptedServer server([&](ScriptedServer::Connection& c) {
      std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (c.index == 0) {
        ScriptedServer::Send(c, Reply("200 OK", head, body.substr(0, 8)));
        // The tree still holds the good file while the new one is incomplete.
        EXPECT_EQ(ReadFile("ovt/var/e.txt"), "good");
      } else if (partial) {
        ScriptedServer::Send(
            c, Reply("206 Partial Content", "Content-Length: 12\r\n", body.substr(8)));
      } else {
        ScriptedServer::Send(c, Ok(body));
      }
    });
    test::MakeDirs(dir_ / "ovt/var");
    ASSERT_TRUE(WriteFile(dir_ / "ovt/var/e.txt", "good"));
    TerminalDownload d;
    EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/e.txt", kUpToDateTestOff, 0),
              kDownloadComplete);
    EXPECT_EQ(ReadFile(dir_ / "ovt/var/e.txt"), body) << partial;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("Connection: close\r\nRange: bytes=8-\r\n\r\n"), std::string::npos);
    EXPECT_EQ(d.retryCount(), 0u);
  }
}

// A body that ends early every time: 10 more requests, then result 3; the good file stays
// and no temporary file is left.
TEST_F(ScriptedDownload, EarlyEndsAreBounded) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    ScriptedServer::Send(c, Reply("200 OK", "Content-Length: 100\r\n", "short"));
  });
  test::MakeDirs(dir_ / "ovt/var");
  ASSERT_TRUE(WriteFile(dir_ / "ovt/var/e.txt", "good"));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/e.txt", kUpToDateTestOff, 0),
            kDownloadFailed);
  EXPECT_EQ(server.connections(), 1 + kMaxEarlyEnds);
  EXPECT_EQ(ReadFile(dir_ / "ovt/var/e.txt"), "good");
  EXPECT_FALSE(FileExists(dir_ / "ovt/var/e.txt" + kPartialSuffix));
}

// The program-info file grows in its temporary file; after an early end the Range offset
// comes from that file, and only from it; the older document stays until the new one is
// whole.
TEST_F(ScriptedDownload, ProgramInfoContinuesInItsTemporaryFile) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    if (c.index == 0) {
      ScriptedServer::Send(c, Reply("200 OK", "Content-Length: 10\r\n", "<doc>"));
    } else {
      ScriptedServer::Send(c, Reply("206 Partial Content", "Content-Length: 5\r\n", "</d>\n"));
    }
  });
  ASSERT_TRUE(WriteFile(dir_ / "ProgramLists/program_info.xml", "an older, longer document"));
  TerminalDownload d;
  EXPECT_EQ(d.DownloadProgramInfo(server.base() + "/ovt/client/story.do?id=7", 0),
            kDownloadComplete);
  EXPECT_EQ(ReadFile(dir_ / "ProgramLists/program_info.xml"), "<doc></d>\n");
  EXPECT_FALSE(FileExists(dir_ / "ProgramLists/program_info.xml" + kPartialSuffix));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Range:"), std::string::npos);  // not from the older file
  EXPECT_NE(requests[1].find("Range: bytes=5-\r\n"), std::string::npos);
}

// A description that cannot be had whole (a server error every time, or a body that
// always ends early) fails and leaves the older document as it was, with no temporary
// file and never a truncated document under the final name.
TEST_F(ScriptedDownload, AFailedProgramInfoLeavesTheOlderDocument) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {{"server error", Reply("500 Internal Server Error", "Content-Length: 0\r\n", "")},
               {"early end", Reply("200 OK", "Content-Length: 100\r\n", "<doc>")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(
        [&](ScriptedServer::Connection& conn) { ScriptedServer::Send(conn, c.reply); });
    ASSERT_TRUE(WriteFile(dir_ / "ProgramLists/program_info.xml", "the older document"));
    TerminalDownload d;
    EXPECT_EQ(d.DownloadProgramInfo(server.base() + "/ovt/client/story.do?id=601", 0),
              kDownloadFailed);
    EXPECT_EQ(ReadFile(dir_ / "ProgramLists/program_info.xml"), "the older document");
    EXPECT_FALSE(FileExists(dir_ / "ProgramLists/program_info.xml" + kPartialSuffix));
  }
}

// A URL or a redirect that would put a CR LF, a control byte or a blank into the request
// is never sent: the request builder refuses it and the download fails at once.
TEST_F(ScriptedDownload, TextsThatBreakTheRequestAreNeverSent) {
  struct Case {
    const char* name;
    std::string url;       // path and query after the server's base
    std::string location;  // a redirect's target ("" none)
  } cases[] = {
      {"CR LF in the id", "/ovt/client/story.do?id=8\r\nX-Injected: yes", ""},
      {"tab in the path", "/ovt/var/a\tb.txt", ""},
      {"blank in a redirect", "/ovt/var/a.txt", "/ovt/var/a b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](ScriptedServer::Connection& conn) {
      ScriptedServer::Send(conn, c.location.empty()
                                     ? Ok("hello")
                                     : Reply("302 Found", "Location: " + c.location + "\r\n", ""));
    });
    TerminalDownload d;
    const std::string url = server.base() + c.url;
    const bool description = c.url.rfind("/ovt/client/", 0) == 0;
    EXPECT_EQ(
        description ? d.DownloadProgramInfo(url, 0) : d.DownloadToTree(url, kUpToDateTestOff, 0),
        kDownloadFailed);
    for (const std::string& r : server.requests()) {
      EXPECT_EQ(r.find("X-Injected"), std::string::npos) << r;
      EXPECT_EQ(r.find("a b.txt"), std::string::npos) << r;
      EXPECT_EQ(r.find("a\tb.txt"), std::string::npos) << r;
    }
    EXPECT_LE(server.connections(), c.location.empty() ? 1 : 2);
  }
}

TEST_F(ScriptedDownload, BytesBeyondContentLengthAreNotWritten) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    ScriptedServer::Send(c, Reply("200 OK", "Content-Length: 4\r\n", "abcdEXTRA-BYTES"));
  });
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/x.txt", kUpToDateTestOff, 0),
            kDownloadComplete);
  EXPECT_EQ(ReadFile(dir_ / "ovt/var/x.txt"), "abcd");
  EXPECT_EQ(server.connections(), 1);
}

// Replies that fail at once, without retries.
TEST_F(ScriptedDownload, RepliesThatFail) {
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello"},
      {"no content length", "HTTP/1.1 200 OK\r\n\r\nhello"},
      {"content length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nhello"},
      {"redirect without location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
      {"redirect out of the tree", "HTTP/1.1 302 Found\r\nLocation: ../../../../etc/x\r\n\r\n"},
      {"redirect with ..", "HTTP/1.1 302 Found\r\nLocation: /ovt/var/../../x\r\n\r\n"},
      {"header too large", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHeaderBytes, 'a') + "\r\n"},
  };
  for (const auto& c : cases) {
    std::string reply = c.reply;
    ScriptedServer server(
        [&reply](ScriptedServer::Connection& conn) { ScriptedServer::Send(conn, reply); });
    TerminalDownload d;
    EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/s/f.txt", kUpToDateTestOff, 0),
              kDownloadFailed)
        << c.name;
    EXPECT_LE(server.connections(), 2) << c.name;
    EXPECT_FALSE(FileExists(dir_ / "ovt/var/s/f.txt")) << c.name;
    EXPECT_FALSE(FileExists(dir_ / "etc/x")) << c.name;
    EXPECT_FALSE(FileExists(dir_ / "x")) << c.name;
  }
}

TEST_F(ScriptedDownload, RelativeLocationClimbsOneLevel) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    if (c.index == 0) {
      ScriptedServer::Send(c, Reply("301 Moved", "LOCATION: ../Z.htm\r\n", ""));
    } else {
      ScriptedServer::Send(c, Ok("zed"));
    }
  });
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/a/b/c.htm", kUpToDateTestOff, 0),
            kDownloadComplete);
  EXPECT_EQ(ReadFile(dir_ / "ovt/var/a/Z.htm"), "zed");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /ovt/var/a/Z.htm HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ScriptedDownload, RedirectLoopIsBounded) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    ScriptedServer::Send(c, Reply("302 Found", "Location: /ovt/var/loop.htm\r\n", ""));
  });
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/loop.htm", kUpToDateTestOff, 0),
            kDownloadFailed);
  EXPECT_EQ(server.connections(), 1 + kMaxRedirects);
}

TEST_F(ScriptedDownload, LastModifiedInAsctimeFormKeepsTheDownload) {
  ScriptedServer server([](ScriptedServer::Connection& c) {
    ScriptedServer::Send(
        c,
        Reply("200 OK", "Last-Modified: Sun Nov  6 08:49:37 1994\r\nContent-Length: 2\r\n", "ok"));
  });
  TerminalDownload d;
  int64_t before = time(nullptr);
  EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/t.txt", kUpToDateTestOff, 0),
            kDownloadComplete);
  EXPECT_GE(d.lastModified(), before);
  EXPECT_EQ(ReadFile(dir_ / "ovt/var/t.txt"), "ok");
}

// The terminal's retry policy: 12 attempts at most against a server that fails before
// the body; with mode 0, one.
TEST_F(ScriptedDownload, RetryPolicy) {
  struct Case {
    const char* name;
    ScriptedServer::Script script;
    int mode;
    int attempts;
  };
  auto storm = [](ScriptedServer::Connection& c) {
    ScriptedServer::Send(c, Reply("503 Service Unavailable", "Content-Length: 0\r\n", ""));
  };
  auto reset = [](ScriptedServer::Connection& c) { ScriptedServer::Reset(c); };
  auto hangUp = [](ScriptedServer::Connection&) {};
  const Case cases[] = {
      {"5xx storm", storm, 1, 12},
      {"reset", reset, 1, 12},
      {"closed at once", hangUp, 1, 12},
      {"5xx, no retry", storm, 0, 1},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    CHttpDownload d;
    d.SetRetryPolicy(c.mode, 0, 0);
    EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/f.txt", kUpToDateTestOff, 0),
              kDownloadFailed)
        << c.name;
    EXPECT_EQ(server.connections(), c.attempts) << c.name;
  }
}

TEST_F(ScriptedDownload, RefusedConnectionsAreTriedTwelveTimes) {
  int port = test::FreeLoopbackPort();  // nothing listens there
  TerminalDownload d;
  EXPECT_EQ(d.DownloadToTree("http://127.0.0.1:" + std::to_string(port) + "/ovt/var/f.txt",
                             kUpToDateTestOff, 0),
            kDownloadFailed);
  EXPECT_EQ(d.retryCount(), 11u);  // the first attempt and 11 retries
}

// A server that accepts and never answers, or trickles its header, costs bounded time.
TEST_F(ScriptedDownload, SilentAndTricklingServersAreBounded) {
  ScriptedServer silent(
      [](ScriptedServer::Connection& c) { ScriptedServer::WaitForClientClose(c); });
  CHttpDownload d;
  d.SetRetryPolicy(1, 0, 2);
  d.SetTimeouts(200, 200, 200);
  EXPECT_EQ(d.DownloadToTree(silent.base() + "/ovt/var/f.txt", kUpToDateTestOff, 0),
            kDownloadFailed);
  EXPECT_EQ(silent.connections(), 4);

  ScriptedServer trickle([](ScriptedServer::Connection& c) {
    for (int i = 0; i < 200; ++i) {
      if (!ScriptedServer::Send(c, i == 0 ? "HTTP/1.1 200 OK\r\nX: " : "a")) return;
      pollfd p{c.stopFd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return;
    }
  });
  CHttpDownload t;
  t.SetTimeouts(200, 200, 200);  // retry mode 0: one attempt
  EXPECT_EQ(t.DownloadToTree(trickle.base() + "/ovt/var/f.txt", kUpToDateTestOff, 0),
            kDownloadFailed);
  EXPECT_EQ(trickle.connections(), 1);
}

// A server that never reads: the request can't be sent. Each send time-out opens a new
// connection, at most 10 times.
TEST_F(ScriptedDownload, SendTimeoutsAreBounded) {
  // It holds each connection longer than the client's send time-out, so the client sees a
  // time-out and not a reset.
  ScriptedServer server(
      [](ScriptedServer::Connection& c) { ScriptedServer::HoldWithoutReading(c, 300); },
      /*readRequest=*/false, /*receiveBuffer=*/4096);
  CHttpDownload d;
  d.SetRetryPolicy(1, 0, 0);
  d.SetTimeouts(100, 100, 1000);
  // A URL far larger than the socket buffers of both ends.
  std::string url = server.base() + "/ovt/var/" + std::string(16 << 20, 'u');
  EXPECT_EQ(d.DownloadToTree(url, kUpToDateTestOff, 0), kDownloadFailed);
  // The server accepts the waiting connections one after another.
  for (int i = 0; i < 200 && server.connections() < 1 + kMaxSendTimeouts; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.connections(), 1 + kMaxSendTimeouts);
  EXPECT_EQ(d.retryCount(), 0u);
}

// The body's rate floor (shortened here to 1 KiB/s over 300 ms): a body that trickles
// fails in bounded time, once, and leaves no file; a body that takes many periods but
// stays above the floor completes, however long it takes in all.
TEST_F(ScriptedDownload, BodiesBelowTheRateFloorFail) {
  constexpr int kPeriodMs = 300;
  struct Case {
    const char* name;
    int pieces;      // the body is sent in this many pieces ...
    int pieceBytes;  // ... of this size ...
    int pauseMs;     // ... with this pause after each
    int result;
  };
  const Case cases[] = {
      // 20 bytes a second: below the floor in the first period (it would end after 4 s).
      {"trickle", 80, 1, 50, kDownloadFailed},
      // 640 KiB a second for about 2 s: far above the floor.
      {"fast and long", 24, 64 * 1024, 100, kDownloadComplete},
  };
  for (const auto& c : cases) {
    const std::string body = RandomBytes(static_cast<size_t>(c.pieces) * c.pieceBytes, 7);
    ScriptedServer server([&](ScriptedServer::Connection& conn) {
      const std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (!ScriptedServer::Send(conn, Reply("200 OK", head, ""))) return;
      for (int i = 0; i < c.pieces; ++i) {
        const size_t at = static_cast<size_t>(i) * c.pieceBytes;
        if (!ScriptedServer::Send(conn, body.substr(at, static_cast<size_t>(c.pieceBytes)))) {
          return;
        }
        pollfd p{conn.stopFd, POLLIN, 0};
        if (::poll(&p, 1, c.pauseMs) > 0) return;
      }
      ScriptedServer::WaitForClientClose(conn, std::chrono::seconds(5));
    });
    TerminalDownload d;
    d.SetLowSpeedLimit(kLowSpeedBytesPerSecond, kPeriodMs);
    EXPECT_EQ(d.DownloadToTree(server.base() + "/ovt/var/slow.bin", kUpToDateTestOff, 0), c.result)
        << c.name;
    EXPECT_EQ(server.connections(), 1) << c.name;  // a trickling server is not asked again
    EXPECT_EQ(FileExists(dir_ / "ovt/var/slow.bin"), c.result == kDownloadComplete) << c.name;
    EXPECT_FALSE(FileExists(dir_ / "ovt/var/slow.bin" + kPartialSuffix)) << c.name;
    if (c.result == kDownloadComplete) {
      EXPECT_EQ(ReadFile(dir_ / "ovt/var/slow.bin"), body);
    }
  }
}

}  // namespace
}  // namespace tavrel
