// The blocking socket layer on real loopback sockets: the header-line reader's buffer
// rules, time-outs and their messages, the stop of a blocked accept, failures and their
// error numbers, close-on-exec descriptors.
#include "net/blocking/block_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/blocking/block_socket_exception.h"
#include "net/blocking/http_block_socket.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// A raw client socket (the test's side of the connection).
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { CloseNow(); }
  bool connected() const { return connected_; }
  void Send(const std::string& s) {
    ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
  }
  void CloseNow() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Closes with a reset (SO_LINGER 0).
  void Reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    CloseNow();
  }
  // What arrives until the peer's close or reset (or 10 s of silence).
  std::string ReceiveToTheEnd() {
    std::string got;
    char buf[256];
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int LocalPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class BlockSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port free a moment ago may be taken by a test running beside this one before the
    // bind: a few tries, each on a port found anew.
    for (int attempt = 1;; ++attempt) {
      port_ = test::FreeLoopbackPort();
      listener_.Create(kBlockStreamSocket);
      try {
        listener_.Bind(SocketAddressV4::FromDotted("127.0.0.1", static_cast<uint16_t>(port_)));
        break;
      } catch (const CBlockSocketException&) {
        listener_.Close();
        if (attempt == 5) throw;
      }
    }
    listener_.Listen();
  }
  // Connects a client and accepts it into `conn`.
  std::unique_ptr<RawClient> Connect(CBlockSocket& conn, SocketAddressV4* peer = nullptr) {
    auto c = std::make_unique<RawClient>(port_);
    EXPECT_TRUE(c->connected());
    SocketAddressV4 p;
    EXPECT_TRUE(listener_.Accept(conn, peer ? peer : &p, nullptr));
    return c;
  }
  int port_ = 0;
  CBlockSocket listener_;
};

// Runs `f` on a fresh thread, whose last socket error is 0.
template <typename F>
void OnFreshThread(F f) {
  std::thread t(f);
  t.join();
}

struct LineCase {
  const char* name;
  std::vector<std::string> pieces;  // sent one after the other, with a pause between
  int size;
  std::vector<std::string> lines;
  std::string rest;  // what stays in the read buffer
};

TEST_F(BlockSocketTest, ReadHttpHeaderLineFollowsTheBufferRules) {
  const std::string longLine(150, 'x');
  const std::vector<LineCase> cases = {
      {"request, headers and body in one packet",
       {"POST /add.do HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\nBODY"},
       100,
       {"POST /add.do HTTP/1.1\r\n", "Host: t\r\n", "Content-Length: 4\r\n", "\r\n"},
       "BODY"},
      {"line split across receives",
       {"GET / HT", "TP/1.", "1\r", "\n\r\n"},
       100,
       {"GET / HTTP/1.1\r\n", "\r\n"},
       ""},
      {"bare line feed ends a line", {"a\nb\r\n"}, 100, {"a\n", "b\r\n"}, ""},
      {"a 150-byte line cut to 99 bytes, the next line whole",
       {longLine + "\r\nnext\r\n"},
       100,
       {std::string(99, 'x'), "next\r\n"},
       ""},
      {"a line exactly filling the buffer size", {"abcd\r\n"}, 7, {"abcd\r\n"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    std::thread sender([&] {
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        client->Send(c.pieces[i]);
      }
    });
    for (const auto& expected : c.lines) {
      std::vector<char> line(static_cast<size_t>(c.size));
      int n = conn.ReadHttpHeaderLine(line.data(), c.size, 5);
      EXPECT_EQ(n, static_cast<int>(expected.size()));
      EXPECT_EQ(std::string(line.data()), expected);
    }
    sender.join();
    if (!c.rest.empty()) {
      // The body may arrive after the header in a later packet on slow machines: the
      // one-packet case sends everything at once, so it is all buffered here.
      EXPECT_EQ(conn.BufferedCount(), static_cast<int>(c.rest.size()));
      EXPECT_EQ(std::string(conn.ReadBuffer(), static_cast<size_t>(conn.BufferedCount())), c.rest);
    } else {
      EXPECT_EQ(conn.BufferedCount(), 0);
    }
  }
}

struct FailureCase {
  const char* name;
  std::string sent;
  bool peerCloses;
  std::string utf8Message;  // GetErrorMessage on a thread whose last socket error is 0
};

TEST_F(BlockSocketTest, ReadHttpHeaderLineFailures) {
  const std::vector<FailureCase> cases = {
      {"peer closes before a line feed", "GET / HTTP/1.1", true,
       "获取头部信息(ReadHeaderLine) 错误"},
      {"nothing within the time-out", "", false, "接收超时(Receive timeout) 错误"},
      // A full buffer asks for 0 bytes: silence times out, a pending byte or a close ends
      // the line.
      {"a full buffer without a line feed, then silence", std::string(5000, 'a'), false,
       "接收超时(Receive timeout) 错误"},
      {"a full buffer without a line feed, more pending", std::string(6000, 'a'), false,
       "获取头部信息(ReadHeaderLine) 错误"},
      {"a full buffer without a line feed, then close", std::string(5000, 'a'), true,
       "获取头部信息(ReadHeaderLine) 错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    if (!c.sent.empty()) client->Send(c.sent);
    if (c.peerCloses) client->CloseNow();
    std::string message = "(none)";
    OnFreshThread([&] {
      try {
        char line[100];
        for (int i = 0; i < 3; ++i) conn.ReadHttpHeaderLine(line, sizeof line, 1);
      } catch (const CBlockSocketException& e) {
        char buf[49];
        EXPECT_TRUE(e.GetErrorMessage(buf, sizeof buf));
        message = GbkToUtf8(buf);
      }
    });
    EXPECT_EQ(message, c.utf8Message);
    EXPECT_LE(conn.BufferedCount(), kHttpReadBufferSize);
  }
}

TEST_F(BlockSocketTest, AcceptGivesThePeerAddress) {
  CHttpBlockSocket conn;
  SocketAddressV4 peer;
  auto client = Connect(conn, &peer);
  EXPECT_EQ(peer.Dotted(), "127.0.0.1");
  EXPECT_EQ(peer.port, client->LocalPort());
}

TEST_F(BlockSocketTest, StopEndsABlockedAcceptWithFalse) {
  CStopEvent stop;
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    CHttpBlockSocket conn;
    SocketAddressV4 peer;
    try {
      result = listener_.Accept(conn, &peer, &stop) ? 1 : 0;
    } catch (const CBlockSocketException&) {
      result = 2;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result.load(), -1);  // still waiting
  stop.Signal();
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  // A stop signalled before the call ends it at once, too.
  CHttpBlockSocket conn;
  SocketAddressV4 peer;
  EXPECT_FALSE(listener_.Accept(conn, &peer, &stop));
  EXPECT_FALSE(conn.IsOpen());
}

TEST_F(BlockSocketTest, AcceptOnAShutDownListenerReturnsFalse) {
  ::shutdown(listener_.Handle(), SHUT_RDWR);
  CHttpBlockSocket conn;
  SocketAddressV4 peer;
  EXPECT_FALSE(listener_.Accept(conn, &peer, nullptr));
}

TEST_F(BlockSocketTest, BindToATakenPortFailsWithItsNumber) {
  CBlockSocket second;
  second.Create(kBlockStreamSocket);
  try {
    second.Bind(SocketAddressV4::FromDotted("127.0.0.1", static_cast<uint16_t>(port_)));
    FAIL() << "bind succeeded on a port in use";
  } catch (const CBlockSocketException& e) {
    EXPECT_EQ(e.ErrorNumber(), EADDRINUSE);
    EXPECT_EQ(GbkToUtf8(e.FormattedMessage()),
              "绑定地址(Bind)   错误号：#" + std::to_string(EADDRINUSE));
    EXPECT_EQ(BlockSocketLastError(), EADDRINUSE);
  }
  // The number is the failing thread's own: another thread still reads 0.
  OnFreshThread([] { EXPECT_EQ(BlockSocketLastError(), 0); });
}

TEST_F(BlockSocketTest, SendToAResetPeerFailsWithTheResetNumber) {
  CHttpBlockSocket conn;
  auto client = Connect(conn);
  client->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string chunk(4096, 'z');
  bool thrown = false;
  for (int i = 0; i < 100 && !thrown; ++i) {
    try {
      conn.Write(chunk.data(), static_cast<int>(chunk.size()), 2);
    } catch (const CBlockSocketException& e) {
      thrown = true;
      EXPECT_TRUE(e.ErrorNumber() == ECONNRESET || e.ErrorNumber() == EPIPE) << e.ErrorNumber();
      EXPECT_EQ(GbkToUtf8(e.FormattedMessage()),
                "发送数据(Send)   错误号：#" + std::to_string(e.ErrorNumber()));
    }
  }
  EXPECT_TRUE(thrown);
}

TEST_F(BlockSocketTest, DescriptorsAreCloseOnExecAndForgottenAfterClose) {
  EXPECT_TRUE(fcntl(listener_.Handle(), F_GETFD) & FD_CLOEXEC);
  CHttpBlockSocket conn;
  auto client = Connect(conn);
  EXPECT_TRUE(fcntl(conn.Handle(), F_GETFD) & FD_CLOEXEC);
  conn.Close();
  EXPECT_FALSE(conn.IsOpen());
  EXPECT_EQ(conn.Handle(), -1);
  conn.Cleanup();  // nothing left to close
  conn.Close();
}

TEST_F(BlockSocketTest, ReceiveReportsThePeersClose) {
  CHttpBlockSocket conn;
  auto client = Connect(conn);
  client->Send("ab");
  client->CloseNow();
  char buf[10];
  EXPECT_EQ(conn.Receive(buf, sizeof buf, 2), 2);
  EXPECT_EQ(conn.Receive(buf, sizeof buf, 2), 0);
}

// The wait hook runs once, only when a send or receive is about to wait (a receive after
// the hook's grace), or when it is run by hand; a closed socket drops it.
TEST_F(BlockSocketTest, WaitHookRunsOnceBeforeTheFirstWait) {
  char buf[16];
  // Receives on `conn` what `client` sends `delay` after the call.
  const auto receiveSentAfter = [&](CHttpBlockSocket& conn, RawClient& client, const char* bytes,
                                    std::chrono::milliseconds delay) {
    std::thread sender([&] {
      std::this_thread::sleep_for(delay);
      client.Send(bytes);
    });
    const int n = conn.Receive(buf, sizeof buf, 10);
    sender.join();
    return n;
  };
  {  // bytes already there: nothing waits, the hook stays; the first wait runs it once
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    int runs = 0;
    conn.SetWaitHook([&] { ++runs; });
    client->Send("ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(conn.Receive(buf, sizeof buf, 2), 2);
    EXPECT_EQ(runs, 0);
    for (const char* late : {"cd", "ef"}) {  // two receives that wait
      EXPECT_EQ(receiveSentAfter(conn, *client, late, std::chrono::milliseconds(100)), 2);
      EXPECT_EQ(runs, 1);
    }
  }
  {  // bytes that come within the grace keep the hook; a wait past it runs the hook
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    int runs = 0;
    conn.SetWaitHook([&] { ++runs; }, std::chrono::seconds(5));
    EXPECT_EQ(receiveSentAfter(conn, *client, "gh", std::chrono::milliseconds(50)), 2);
    EXPECT_EQ(runs, 0);
    conn.SetWaitHook([&] { ++runs; }, std::chrono::milliseconds(1));
    EXPECT_EQ(receiveSentAfter(conn, *client, "ij", std::chrono::milliseconds(200)), 2);
    EXPECT_EQ(runs, 1);
  }
  {  // a send that finds the buffers full waits: the hook runs before that wait
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    int runs = 0;
    conn.SetWaitHook([&] { ++runs; });
    const std::string chunk(64 * 1024, 'z');
    bool timedOut = false;
    for (int i = 0; i < 1000 && !timedOut; ++i) {
      try {
        conn.Send(chunk.data(), static_cast<int>(chunk.size()), 0);
      } catch (const CBlockSocketException&) {
        timedOut = true;
      }
    }
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(runs, 1);
  }
  {  // run by hand: once; a closed socket forgets a hook that never ran
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    int runs = 0;
    conn.SetWaitHook([&] { ++runs; });
    conn.RunWaitHook();
    conn.RunWaitHook();
    EXPECT_EQ(runs, 1);
    conn.SetWaitHook([&] { ++runs; });
    conn.Close();
    conn.RunWaitHook();
    EXPECT_EQ(runs, 1);
  }
}

// Sent bytes may be held back to leave with the FIN; they must still leave whenever
// holding them could lose them or keep a peer waiting.
TEST_F(BlockSocketTest, HeldBytesLeaveBeforeTheyCouldBeLost) {
  const auto unsent = [](const CBlockSocket& conn) {
    int n = -1;
    ioctl(conn.Handle(), SIOCOUTQNSD, &n);
    return n;
  };
  {  // Flush sends them at once
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    conn.Write("reply", 5, 2);
    conn.Flush();
    EXPECT_EQ(unsent(conn), 0);
  }
  {  // a receive that waits sends them first: the peer may wait for them
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    conn.Write("ping", 4, 2);
    int unsentAtTheWait = -1;
    conn.SetWaitHook([&] { unsentAtTheWait = unsent(conn); });
    std::thread peer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      client->Send("pong");
    });
    char buf[8];
    EXPECT_EQ(conn.Receive(buf, sizeof buf, 10), 4);
    peer.join();
    EXPECT_EQ(unsentAtTheWait, 0);
  }
  // A peer whose bytes are left unread gets a reset at the close, which would drop the
  // bytes still queued: the reply goes out before it, by Close and by Cleanup alike.
  for (const bool cleanup : {false, true}) {
    SCOPED_TRACE(cleanup ? "Cleanup" : "Close");
    CHttpBlockSocket conn;
    auto client = Connect(conn);
    client->Send("GET / HTTP/1.1\r\n\r\n");
    char line[100];
    conn.ReadHttpHeaderLine(line, sizeof line, 2);
    client->Send("never read");
    pollfd arrived{conn.Handle(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1);
    conn.Write("HTTP/1.1 200 OK\r\n\r\n", 19, 2);
    if (cleanup) {
      conn.Cleanup();
    } else {
      conn.Close();
    }
    EXPECT_EQ(client->ReceiveToTheEnd(), "HTTP/1.1 200 OK\r\n\r\n");
  }
}

TEST(SocketAddress, FromDotted) {
  EXPECT_EQ(SocketAddressV4::FromDotted("", 1).Dotted(), "0.0.0.0");
  EXPECT_EQ(SocketAddressV4::FromDotted("192.168.1.20", 1).Dotted(), "192.168.1.20");
  // Not an address: inet_addr's INADDR_NONE, which fails the bind later.
  EXPECT_EQ(SocketAddressV4::FromDotted("no-address", 1).Dotted(), "255.255.255.255");
}

}  // namespace
}  // namespace tavrel
