// [Terminal] Address= and BindAddress= in the real terminal: a set address is the one the
// replies and the snapshot's files carry, and the command port listens only where
// BindAddress says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(TerminalIdentity, TheSetAddressNamesTheTerminal) {
  test::TerminalOptions o;
  o.extraConfig = "Address=10.20.30.40\n";
  test::Terminal t(o);
  ASSERT_TRUE(t.Start());
  const std::string reply = t.Request("GET /snapshot.do HTTP/1.1\r\n\r\n");
  EXPECT_NE(reply.find("\r\nHost: 10.20.30.40\r\n"), std::string::npos) << reply.substr(0, 200);
  EXPECT_TRUE(test::FileExists(t.workDir() + "/10.20.30.40.jpg"));
  EXPECT_TRUE(test::FileExists(t.workDir() + "/10.20.30.40.bmp"));
}

TEST(TerminalIdentity, BindAddressLimitsWhereTheCommandPortListens) {
  test::TerminalOptions o;
  o.extraConfig = "BindAddress=127.0.0.1\n";
  test::Terminal t(o);
  ASSERT_TRUE(t.Start());  // on 127.0.0.1
  EXPECT_FALSE(test::Accepts("127.0.0.2", t.port()));
  EXPECT_TRUE(test::Accepts("127.0.0.1", t.port()));
}

}  // namespace
}  // namespace tavrel
