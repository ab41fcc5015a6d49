// The client socket layer over socket pairs and loopback: the reader's byte, line and
// block reads and its ring, receive results, connect failures and time-outs, the close.
#include "download/client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// A connected pair of non-blocking stream sockets; `peer` plays the server.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    mine = fds[0];
    peer = fds[1];
  }
  ~Pair() {
    if (mine >= 0) ::close(mine);
    if (peer >= 0) ::close(peer);
  }
  void Send(const std::string& s) {
    ASSERT_EQ(::write(peer, s.data(), s.size()), (ssize_t)s.size());
  }
  void ClosePeer() {
    ::close(peer);
    peer = -1;
  }
  int mine = -1, peer = -1;
};

TEST(ClientSocket, ResolveHostDottedAndNames) {
  EXPECT_EQ(ResolveHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ResolveHost("10.1.2.3"), inet_addr("10.1.2.3"));
  EXPECT_EQ(ResolveHost("localhost"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ResolveHost(""), kAddressNone);
}

TEST(ClientSocket, ConnectFailures) {
  // A name that does not resolve: no connection attempt.
  ClientSocket s(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(ConnectToHost(s.get(), "", 80, 1000), -1);
  EXPECT_EQ(SocketLastError(), EHOSTUNREACH);
  EXPECT_EQ(ConnectToHost(s.get(), "127.0.0.1", 0, 1000), -1);
  EXPECT_EQ(SocketLastError(), EINVAL);

  // Nothing listens: refused.
  ClientSocket r(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
  EXPECT_EQ(ConnectToHost(r.get(), "127.0.0.1", test::FreeLoopbackPort(), 1000), -1);
  EXPECT_EQ(SocketLastError(), ECONNREFUSED);
}

TEST(ClientSocket, ConnectTimesOutWhenTheBacklogIsFull) {
  int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  ASSERT_EQ(::listen(l, 0), 0);
  socklen_t len = sizeof sin;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len);
  const int port = ntohs(sin.sin_port);
  // Nobody accepts: once the backlog is full, further handshakes get no answer.
  std::vector<ClientSocket> held;
  bool timedOut = false;
  for (int i = 0; i < 16 && !timedOut; ++i) {
    ClientSocket s(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
    if (ConnectToHost(s.get(), "127.0.0.1", port, 200) != 0) {
      EXPECT_EQ(SocketLastError(), ETIMEDOUT);
      timedOut = true;
    }
    held.push_back(std::move(s));
  }
  EXPECT_TRUE(timedOut);
  ::close(l);
}

TEST(ClientSocket, ReceiveResults) {
  Pair p;
  char buf[16];
  EXPECT_EQ(RecvWithTimeout(p.mine, buf, sizeof buf, 50), -1);
  EXPECT_EQ(SocketLastError(), ETIMEDOUT);
  p.Send("abc");
  EXPECT_EQ(RecvWithTimeout(p.mine, buf, sizeof buf, 50), 3);
  p.ClosePeer();
  // A peer that closed with nothing left: -1, not 0.
  EXPECT_EQ(RecvWithTimeout(p.mine, buf, sizeof buf, 50), -1);
  EXPECT_EQ(SocketLastError(), ENOTCONN);
}

TEST(ClientSocket, SendAllAndSendTimeOut) {
  Pair p;
  std::string big(8 << 20, 'x');  // more than the pair holds: the peer never reads
  int sent = SendAll(p.mine, big.data(), static_cast<int>(big.size()), 100);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_EQ(SocketLastError(), ETIMEDOUT);
  p.ClosePeer();
  EXPECT_EQ(SendWithTimeout(p.mine, "x", 1, 100), -1);  // no SIGPIPE
  EXPECT_EQ(SocketLastError(), EPIPE);
}

struct LineCase {
  const char* input;
  int capacity;
  std::vector<std::pair<std::string, int>> lines;  // text and status, in order
};

TEST(SocketReader, ReadLineTable) {
  const LineCase cases[] = {
      {"one\r\ntwo\nthree", 64, {{"one", 0}, {"two", 0}, {"", -1}}},
      {"a\rb\r\r\n", 64, {{"a\rb\r", 0}}},
      {"\r\n\n", 64, {{"", 0}, {"", 0}}},
      {"abcdefgh\r\n",
       4,
       {{"abc", 1}, {"def", 1}, {"gh\r", 1}, {"", 0}}},  // CR kept apart from its LF
      {"abc\n", 4, {{"abc", 1}, {"", 0}}},
      {"abc\n", 1, {{"", 1}}},
  };
  for (const auto& c : cases) {
    Pair p;
    p.Send(c.input);
    p.ClosePeer();
    auto reader = SocketReader::Create(p.mine, 5);  // a small ring: lines wrap around it
    ASSERT_NE(reader, nullptr);
    for (const auto& [text, status] : c.lines) {
      char buf[64];
      int got = 9;
      int r = reader->ReaderReadLine(buf, c.capacity, &got, 50);
      EXPECT_EQ(got, status) << c.input;
      EXPECT_EQ(r, status == -1 ? -1 : 0) << c.input;
      if (status != -1) {
        EXPECT_EQ(std::string(buf), text) << c.input;
      }
    }
  }
}

TEST(SocketReader, BytesAndBlocksComeOutInOrder) {
  Pair p;
  auto reader = SocketReader::Create(p.mine, 8);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->ReaderGetByte(30), 256);  // nothing yet: time-out
  std::string sent, got;
  for (int round = 0; round < 20; ++round) {
    std::string chunk;
    for (int i = 0; i < 5 + round % 4; ++i) chunk += static_cast<char>('a' + (round * 7 + i) % 26);
    p.Send(chunk);
    sent += chunk;
    // Read a byte, then a block: positions wrap around the 8-byte ring.
    int b = reader->ReaderGetByte(100);
    ASSERT_NE(b, 256);
    got += static_cast<char>(b);
    char buf[100];
    int n = reader->ReaderRead(buf, 100, 100);
    got.append(buf, static_cast<size_t>(n));
    while (got.size() < sent.size()) {
      n = reader->ReaderRead(buf, 3, 100);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(reader->count(), 0);
  p.ClosePeer();
  char buf[4];
  EXPECT_EQ(reader->ReaderRead(buf, 4, 50), 0);
  EXPECT_EQ(reader->ReaderGetByte(50), 256);
}

TEST(SocketReader, BlockReadReturnsWhatIsBufferedWithoutWaiting) {
  Pair p;
  auto reader = SocketReader::Create(p.mine, 64);
  p.Send("0123456789");
  ASSERT_EQ(reader->ReaderFill(100), 10);
  char buf[100];
  // The peer stays open and silent: a wait would take the whole 10 s.
  EXPECT_EQ(reader->ReaderRead(buf, 100, 10000), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
}

TEST(SocketReader, CreateAndDestroy) {
  EXPECT_EQ(SocketReader::Create(kInvalidSocket, 10), nullptr);
  Pair p;
  EXPECT_EQ(SocketReader::Create(p.mine, 0), nullptr);
  // Without close the socket stays open and is handed back.
  EXPECT_EQ(SocketReader::Destroy(SocketReader::Create(p.mine, 10), false), p.mine);
  EXPECT_EQ(::write(p.mine, "x", 1), 1);
  // With close it is shut down gracefully: the peer sees the end after the drain.
  p.Send("left over");
  ::shutdown(p.peer, SHUT_WR);
  EXPECT_EQ(SocketReader::Destroy(SocketReader::Create(p.mine, 10), true), kInvalidSocket);
  p.mine = -1;
  char buf[8];
  EXPECT_EQ(::read(p.peer, buf, sizeof buf), 1);
  EXPECT_EQ(::read(p.peer, buf, sizeof buf), 0);
}

TEST(SocketReader, DeadlineCapsTheWaits) {
  Pair p;
  auto reader = SocketReader::Create(p.mine, 16);
  reader->SetDeadline(MonotonicMs() + 100);
  int64_t start = MonotonicMs();
  EXPECT_EQ(reader->ReaderGetByte(10000), 256);
  EXPECT_EQ(SocketLastError(), ETIMEDOUT);
  EXPECT_LT(MonotonicMs() - start, 5000);  // bounded by the deadline, not the 10 s time-out
}

}  // namespace
}  // namespace tavrel
