// The real terminal, headless, under a stand-in for the service manager: a datagram
// socket named by NOTIFY_SOCKET. It gets READY=1 once the start-up is over, with the
// command port's state as status, WATCHDOG=1 pings while the player moves, and no pings
// once the player is held still (the test seam TAVREL_TEST_STALL_PLAYER_AFTER_S); without
// a watchdog for this process there are no pings at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The service manager's end of the notify protocol, in a private directory.
class NotifySocket {
 public:
  NotifySocket() {
    path_ = dir_ / "notify";
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path_.size() >= sizeof a.sun_path) return;
    path_.copy(a.sun_path, path_.size());
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The next message, or "" when none came within `timeout`.
  std::string Receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return "";
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

  // Messages until one contains `text` (returned), at most `timeout`; counts the pings
  // on the way in `pings` (may be null). "" on time-out.
  std::string ReceiveUntil(const std::string& text, std::chrono::milliseconds timeout,
                           int* pings = nullptr) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      const std::string m = Receive(std::max(left, 1ms));
      if (m.find(text) != std::string::npos) return m;
      if (pings && m == "WATCHDOG=1") ++*pings;
    }
    return "";
  }

  // The pings received during `period`.
  int CountPings(std::chrono::milliseconds period) {
    int pings = 0;
    ReceiveUntil("\x01never", period, &pings);
    return pings;
  }

 private:
  test::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

// A terminal started under `socket` with `env` added.
test::TerminalOptions UnderServiceManager(const NotifySocket& socket,
                                          std::map<std::string, std::string> env) {
  // The watchdog is this process's only when WATCHDOG_PID is absent or names it; the
  // test runner's own service manager must not lend its variables.
  unsetenv("WATCHDOG_PID");
  unsetenv("WATCHDOG_USEC");
  test::TerminalOptions o;
  o.env = std::move(env);
  o.env["NOTIFY_SOCKET"] = socket.path();
  return o;
}

TEST(ServiceNotify, ReadyAfterStartUpThenPingsUntilThePlayerIsHeldStill) {
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  // A period of 1 s: a ping every half second. The player is held still after 3 s.
  test::Terminal terminal(UnderServiceManager(
      manager, {{"WATCHDOG_USEC", "1000000"}, {"TAVREL_TEST_STALL_PLAYER_AFTER_S", "3"}}));
  ASSERT_TRUE(terminal.Start());
  test::ChildProcess& p = terminal.process();

  const std::string ready = manager.ReceiveUntil("READY=1", 15s);
  ASSERT_NE(ready, "") << p.Output();
  EXPECT_NE(
      ready.find("STATUS=playing; command port " + std::to_string(terminal.port()) + " listening"),
      std::string::npos)
      << ready;
  // Readiness comes after the whole start-up.
  EXPECT_NE(p.Output().find("timers set:"), std::string::npos) << p.Output();

  EXPECT_GE(manager.CountPings(2s), 3);

  // No progress for the player's bound (30 s) after the stall: the pings stop and the
  // status says why.
  const std::string stuck = manager.ReceiveUntil("STATUS=player stuck for ", 50s);
  ASSERT_NE(stuck, "") << p.Output();
  EXPECT_NE(p.Output().find("player held still (test seam)"), std::string::npos);
  EXPECT_NE(p.Output().find("player stuck for "), std::string::npos);
  EXPECT_EQ(manager.CountPings(2500ms), 0);
  EXPECT_TRUE(p.Running());
}

// Readiness is told either way; pings only when the watchdog is this process's.
TEST(ServiceNotify, NoPingsWithoutAWatchdogForThisProcess) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"no WATCHDOG_USEC", {}},
      {"the watchdog of another process", {{"WATCHDOG_USEC", "1000000"}, {"WATCHDOG_PID", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    test::Terminal terminal(UnderServiceManager(manager, c.env));
    ASSERT_TRUE(terminal.Start());
    int pings = 0;
    ASSERT_NE(manager.ReceiveUntil("READY=1", 15s, &pings), "") << terminal.process().Output();
    pings += manager.CountPings(2s);
    EXPECT_EQ(pings, 0);
    EXPECT_EQ(terminal.process().Output().find("watchdog:"), std::string::npos);
  }
}

// A command port that cannot be opened: the terminal runs on, and the log and the
// service manager's status say so.
TEST(ServiceNotify, ACommandPortThatCannotBeOpenedIsInTheStatus) {
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  test::PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  test::TerminalOptions o = UnderServiceManager(manager, {});
  o.port = holder.port();
  test::Terminal terminal(o);
  ASSERT_TRUE(terminal.Start());  // the holder accepts on the port, not the terminal
  const std::string expected =
      "command port " + std::to_string(holder.port()) + " could not be opened on 0.0.0.0";
  const std::string ready = manager.ReceiveUntil("READY=1", 15s);
  EXPECT_NE(ready.find("STATUS=playing; " + expected), std::string::npos) << ready;
  EXPECT_NE(terminal.process().Output().find(expected + ": running without it\n"),
            std::string::npos)
      << terminal.process().Output();
  EXPECT_TRUE(terminal.process().Running());
}

}  // namespace
}  // namespace tavrel
