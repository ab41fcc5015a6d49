// The simulator's replies without sockets: story documents, content files with Range and
// Last-Modified, refusals outside the directories, heartbeats, and the test switches.
#include "tools/central_responder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "tests/support/test_support.h"
#include "tools/central_options.h"

namespace tavrel::tools {
namespace {

// Fixture that builds a temporary tree for each test: a stories directory, a content directory,
// and a file outside both. Tests use it to check what the responder serves and what it refuses.
class Responder : public ::testing::Test {
 protected:
  // Every setup step is asserted, so a broken tree stops the test instead of showing up later as
  // misleading 404s.
  void SetUp() override {
    ASSERT_TRUE(test::MakeDirs(dir_ / "stories"));
    ASSERT_TRUE(test::MakeDirs(dir_ / "content/s1"));
    ASSERT_TRUE(test::WriteFile(dir_ / "stories/7.xml", "<program><url>/s1/a.htm</url></program>"));
    // Ten bytes, "0123456789", so each byte's value is its own offset and the range table is easy
    // to check by eye.
    ASSERT_TRUE(test::WriteFile(dir_ / "content/s1/a.htm", "0123456789"));
    // This file lies beside the served directories, not inside them. The word "secret" in it lets
    // the main test check that no refusal leaks its contents.
    ASSERT_TRUE(test::WriteFile(dir_ / "secret.txt", "secret"));
    // This symlink lives inside content but points outside it. The table expects 403 for it, so
    // the responder must not follow links out of its directory.
    ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (dir_ / "content/s1/link.txt").c_str()), 0);
    // Opening a FIFO for reading can block until a writer appears. The table's 404 for this entry
    // therefore also checks that the responder answers without waiting on it.
    ASSERT_EQ(mkfifo((dir_ / "content/s1/fifo").c_str(), 0600), 0);
    // Fixed access and modification times in seconds since the epoch. StampsLastModifiedInEnglish
    // expects this instant formatted as "Sun, 06 Nov 1994 08:49:37 GMT".
    struct utimbuf times {
      784111777, 784111777
    };
    ASSERT_EQ(utime((dir_ / "content/s1/a.htm").c_str(), &times), 0);
  }

  // Builds a fresh responder for each request through a full option parse, so switches under test
  // go through the same parser as the command line. The responder is kept in responder_ so a test
  // can send more requests to that same instance and read its heartbeat book.
  CentralReply Get(const std::string& target, const std::string& range = "",
                   const std::vector<std::string>& switches = {}) {
    CentralOptions options;
    std::vector<std::string> args = {"--stories", dir_ / "stories", "--content", dir_ / "content"};
    args.insert(args.end(), switches.begin(), switches.end());
    std::string error;
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the
    // parse error is printed if the parse fails.
    EXPECT_TRUE(ParseCentralOptions(args, &options, &error)) << error;
    responder_ = std::make_unique<CentralResponder>(std::move(options.config));
    // The request holds method, target, Range header value and peer address. The last argument is
    // the current time in seconds, which heartbeats are stamped with.
    return responder_->Respond({"GET", target, range, "127.0.0.1"}, 1000);
  }

  // Returns the value of the first field whose name matches exactly, case included. When there is
  // none it returns "(none)", so the tables can expect a field's absence as a plain string.
  static std::string Field(const CentralReply& reply, const std::string& name) {
    for (const auto& [n, v] : reply.fields) {
      if (n == name) return v;
    }
    return "(none)";
  }

  test::TempDir dir_;
  std::unique_ptr<CentralResponder> responder_;
};

// Story ids that are empty, missing, or carry path pieces (plain or percent-encoded) get 404.
// Content paths that climb out with "..", reach the stories directory, or go through the symlink
// get 403. A directory, a FIFO or a missing file gets 404. A bad escape such as %zz gets 400, and
// an unknown prefix gets 404.
TEST_F(Responder, ServesFilesFromTheirOwnDirectoriesOnly) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/ovt/client/story.do?id=7", 200, "<program><url>/s1/a.htm</url></program>"},
      {"/ovt/client/story.do?id=8", 404, nullptr},
      {"/ovt/client/story.do?id=", 404, nullptr},
      {"/ovt/client/story.do", 404, nullptr},
      {"/ovt/client/story.do?id=../secret", 404, nullptr},
      {"/ovt/client/story.do?id=..%2Fsecret", 404, nullptr},  // an id never names a folder
      {"/ovt/var/s1/a.htm", 200, "0123456789"},
      {"/ovt/var/s1/%61.htm", 200, "0123456789"},
      {"/ovt/var/s1/../../secret.txt", 403, nullptr},
      {"/ovt/var/s1/%2E%2E/%2e%2e/secret.txt", 403, nullptr},
      {"/ovt/var/../stories/7.xml", 403, nullptr},
      {"/ovt/var/s1/link.txt", 403, nullptr},
      {"/ovt/var/s1", 404, nullptr},       // a directory is no file
      {"/ovt/var/s1/fifo", 404, nullptr},  // nor is a FIFO (and it must not block)
      {"/ovt/var/s1/none.htm", 404, nullptr},
      {"/ovt/var/s1/%zz", 400, nullptr},
      {"/ovt/var/", 403, nullptr},
      {"/other", 404, nullptr},
  };
  for (const Case& c : cases) {
    CentralReply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.body) {
      EXPECT_EQ(reply.body, c.body) << c.target;
    }
    // Every non-200 body is searched for "secret", so no error page may echo the file that lies
    // outside the served directories.
    if (c.status != 200) {
      EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.target;
    }
  }
}

TEST_F(Responder, AnswersRangesWithPartialContent) {
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* contentRange;
  } cases[] = {
      {"", 200, "0123456789", "(none)"},
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=4-2", 200, "0123456789", "(none)"},
  };
  for (const Case& c : cases) {
    CentralReply reply = Get("/ovt/var/s1/a.htm", c.range);
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_EQ(Field(reply, "Content-Range"), c.contentRange) << c.range;
    // The header's Content-Length must equal the body actually returned, whether the reply is
    // full, partial or an empty 416.
    EXPECT_NE(
        reply.HeaderText().find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n"),
        std::string::npos);
  }
}

// The expected date uses the English day and month abbreviations of HTTP dates. The first 17
// characters of HeaderText are exactly the status line with its CRLF.
TEST_F(Responder, StampsLastModifiedInEnglish) {
  CentralReply reply = Get("/ovt/var/s1/a.htm");
  EXPECT_EQ(Field(reply, "Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(reply.HeaderText().substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

TEST_F(Responder, KeepsTheLastBeatOfEveryTerminal) {
  Get("/status");
  CentralResponder& r = *responder_;
  r.Respond({"GET", "http://127.0.0.1:8080/ovt/client/heartbeat.do?ip=10.0.0.7&id=10.0.0.7", "",
             "127.0.0.1"},
            100);
  r.Respond({"GET", "/ovt/client/heartbeat.do?ip=10.0.0.8&id=10.0.0.8", "", "127.0.0.2"}, 150);
  CentralReply beat =
      r.Respond({"GET", "/ovt/client/heartbeat.do?ip=10.0.0.7&id=term-7", "", "127.0.0.1"}, 200);
  EXPECT_EQ(beat.status, 200);
  EXPECT_EQ(r.Respond({"GET", "/ovt/client/heartbeat.do?ip=10.0.0.9", "", "x"}, 1).status, 400);

  std::vector<HeartbeatEntry> beats = r.book().LastBeats();
  ASSERT_EQ(beats.size(), 2u);
  EXPECT_EQ(beats[0].ip, "10.0.0.7");
  EXPECT_EQ(beats[0].id, "term-7");
  EXPECT_EQ(beats[0].time, 200);
  EXPECT_EQ(beats[0].count, 2);
  EXPECT_EQ(beats[1].peer, "127.0.0.2");
  // At 260 s the beat of .7 (200) is 60 s old, within two periods; .8's (150) is 110 s.
  CentralReply status = r.Respond({"GET", "/status", "", "x"}, 260);
  EXPECT_NE(status.body.find("heartbeat ip=10.0.0.7 id=term-7 peer=127.0.0.1 time="),
            std::string::npos);
  // Per the JSON fields checked below, beats come every 30 s and a terminal is overdue after 60 s.
  // An age of exactly 60 is therefore still "no", while 110 is "yes".
  EXPECT_NE(status.body.find(" count=2 age=60 overdue=no\n"), std::string::npos) << status.body;
  EXPECT_NE(status.body.find(" count=1 age=110 overdue=yes\n"), std::string::npos) << status.body;

  // JSON, with what a terminal sent escaped.
  r.Respond({"GET", "/ovt/client/heartbeat.do?ip=10.0.0.9&id=a%22b%5Cc%0A", "", "127.0.0.3"}, 260);
  CentralReply json = r.Respond({"GET", "/status.json", "", "x"}, 260);
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.fields.front(),
            std::make_pair(std::string("Content-Type"), std::string("application/json")));
  // The period and the overdue threshold are reported as plain JSON numbers, 30 and 60.
  EXPECT_NE(json.body.find("\"beat_period_seconds\": 30, \"overdue_after_seconds\": 60"),
            std::string::npos)
      << json.body;
  EXPECT_NE(json.body.find("{\"ip\": \"10.0.0.7\", \"id\": \"term-7\", \"peer\": \"127.0.0.1\", "
                           "\"last_beat\": "),
            std::string::npos)
      << json.body;
  EXPECT_NE(json.body.find("\"age_seconds\": 60, \"count\": 2, \"overdue\": false}"),
            std::string::npos)
      << json.body;
  EXPECT_NE(json.body.find("\"age_seconds\": 110, \"count\": 1, \"overdue\": true}"),
            std::string::npos)
      << json.body;
  EXPECT_NE(json.body.find("\"id\": \"a\\\"b\\\\c\\u000a\""), std::string::npos) << json.body;
  // An empty book is an empty list.
  CentralResponder fresh(CentralConfig{});
  // A default-configured responder with no beats still yields a document whose terminals array is
  // empty.
  EXPECT_NE(fresh.Respond({"GET", "/status.json", "", "x"}, 1).body.find("\"terminals\": []}"),
            std::string::npos);
}

// A trailing * in a switch's path matches any suffix. A path with a query is matched with the
// query, so the switch for id=7 leaves id=8 to its normal 404.
TEST_F(Responder, BendsChosenPathsWithTheTestSwitches) {
  CentralReply r = Get("/ovt/var/s1/a.htm", "", {"--status", "/ovt/var/s1/*=503"});
  EXPECT_EQ(r.status, 503);
  r = Get("/ovt/var/s1/a.htm", "", {"--status", "/ovt/var/s2/*=503"});
  EXPECT_EQ(r.status, 200);
  r = Get("/ovt/client/story.do?id=7", "", {"--status", "/ovt/client/story.do?id=7=500"});
  EXPECT_EQ(r.status, 500);
  r = Get("/ovt/client/story.do?id=8", "", {"--status", "/ovt/client/story.do?id=7=500"});
  EXPECT_EQ(r.status, 404);

  // Truncation keeps the full Content-Length of 10 in the header, but BodyToSend yields only the
  // first 4 bytes, like a connection that ends early.
  r = Get("/ovt/var/s1/a.htm", "", {"--truncate", "/ovt/var/s1/a.htm=4"});
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.HeaderText().find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(r.BodyToSend(), "0123");

  r = Get("/ovt/client/story.do?id=1", "",
          {"--redirect", "/ovt/client/story.do?id=1=/ovt/client/story.do?id=7"});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(Field(r, "Location"), "/ovt/client/story.do?id=7");

  // The delay is handed back in delayMs for the caller to wait on, and the body itself is
  // unchanged.
  r = Get("/ovt/var/s1/a.htm", "", {"--delay", "/ovt/var/*=250"});
  EXPECT_EQ(r.delayMs, 250);
  EXPECT_EQ(r.body, "0123456789");
}

// Every row must fail with a message that contains its fragment. The message must also be a single
// line with no newline.
TEST(CentralOptions, RefusesMalformedSwitchesWithOneLine) {
  test::TempDir dir;
  const std::string d = dir.path();
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the message
  } cases[] = {
      {{}, "--stories DIR and --content DIR are required"},
      {{"--stories", d}, "required"},
      {{"--stories", d + "/none", "--content", d}, "is not a directory"},
      {{"--stories", d, "--content", d, "--port", "0"}, "--port: 0 is not a port"},
      {{"--stories", d, "--content", d, "--port", "65536"}, "not a port"},
      {{"--stories", d, "--content", d, "--port"}, "--port needs a value"},
      {{"--stories", d, "--content", d, "--bind", "localhost"}, "not an IPv4 address"},
      {{"--stories", d, "--content", d, "--bind", "1.2.3.256"}, "not an IPv4 address"},
      {{"--stories", d, "--content", d, "--status", "/a=404"}, "500 to 599"},
      {{"--stories", d, "--content", d, "--status", "/a"}, "PATH=VALUE"},
      {{"--stories", d, "--content", d, "--delay", "a=5"}, "must start with '/'"},
      {{"--stories", d, "--content", d, "--delay", "/a=999999"}, "milliseconds"},
      {{"--stories", d, "--content", d, "--truncate", "/a=-1"}, "byte count"},
      {{"--stories", d, "--content", d, "--redirect", "/a=b"}, "redirect needs"},
      {{"--stories", d, "--content", d, "--verbose"}, "unknown option --verbose"},
  };
  for (const Case& c : cases) {
    CentralOptions options;
    std::string error;
    EXPECT_FALSE(ParseCentralOptions(c.args, &options, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  CentralOptions options;
  std::string error;
  // A valid line with a port, a bind address and a wildcard delay. The delay "/x*" must then match
  // "/xyz" through faults.Find.
  ASSERT_TRUE(ParseCentralOptions(
      {"--stories", d, "--content", d, "--port", "9000", "--bind", "0.0.0.0", "--delay", "/x*=5"},
      &options, &error));
  EXPECT_EQ(options.port, 9000);
  EXPECT_EQ(options.bindAddress, "0.0.0.0");
  EXPECT_NE(options.config.faults.Find(FaultKind::kDelay, "/xyz"), nullptr);
}

}  // namespace
}  // namespace tavrel::tools
