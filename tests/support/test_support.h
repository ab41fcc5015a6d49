// Shared pieces of the test suites: temporary directories, free loopback ports, child
// processes (the real tavrel, nginx, curl), raw loopback HTTP exchanges, a virtual clock,
// and an nginx instance on a generated configuration.
//
// Everything here talks only to 127.0.0.1 and every wait is bounded.
#ifndef TAVREL_TESTS_SUPPORT_TEST_SUPPORT_H_
#define TAVREL_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tavrel::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Whole-file helpers (binary). ReadFile returns "" when the file cannot be read.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// mkdir -p.
bool MakeDirs(const std::string& path);
// The regular files of fuzz/corpus/<target> in the source tree (seeds and saved crashes),
// sorted by name, so that a replay test runs them in a fixed order.
std::vector<std::string> FuzzCorpusFiles(const std::string& target);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Holds a free TCP port on every address (bound and listening, as another program would)
// until destroyed, so that a listener started on it fails to bind.
class PortHolder {
 public:
  PortHolder();
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether something accepts a TCP connection on `address` (dotted IPv4):`port` now.
bool Accepts(const std::string& address, int port);

// Waits until something accepts on 127.0.0.1:port, at most `timeout`.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// Connects to 127.0.0.1:port, sends `request` (in pieces separated by `pauseMs` when
// `pieces` > 1), then reads until the peer closes or `timeout` passes. Returns the bytes
// received; `connected` (optional) tells whether the connection was made.
std::string HttpExchange(int port, const std::string& request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20),
                         int pieces = 1, int pauseMs = 0, bool* connected = nullptr);

// A connection to 127.0.0.1:port from the loopback address `source` (for example
// "127.0.0.2": every 127.0.0.0/8 address is the machine itself), so that a test can be
// another peer. -1 when it cannot be made. The caller closes the descriptor.
int ConnectLoopbackFrom(const std::string& source, int port);

// HttpExchange from the loopback address `source`: sends `request` whole, then reads
// until the peer closes or `timeout` passes.
std::string HttpExchangeFrom(const std::string& source, int port, const std::string& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20),
                             bool* connected = nullptr);

// A child process. Output (stdout and stderr) goes to a file that Output() reads.
// A sanitizer report in that output fails the running test: the programs under test are
// built with the sanitizers too, and a report of a child that is killed would be lost.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills (SIGKILL) and reaps a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with `argv` in `cwd`, with `env` added to the environment.
  bool Start(const std::vector<std::string>& argv, const std::string& cwd = "",
             const std::map<std::string, std::string>& env = {});
  pid_t pid() const { return pid_; }
  bool Running();
  // Sends `sig`.
  void Signal(int sig);
  // Waits for the exit at most `timeout`; returns the wait status or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout);
  std::string Output() const;  // what the child wrote so far
  // Polls Output() until it contains `text`, at most `timeout`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  // Adds a test failure with the whole output when it holds a sanitizer report.
  void FailOnSanitizerReport() const;

  pid_t pid_ = -1;
  std::string program_;
  std::string outPath_;
  std::unique_ptr<TempDir> outDir_;
};

// Runs a command to its end (at most `timeout`), returns its exit status (-1 on time-out
// or when it cannot start) and its output.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(60),
               const std::string& cwd = "");

// The pages a terminal's screen was told to show, in order, from its standard output
// (the log in UTF-8: one "显示页面：<page>" line each).
std::vector<std::string> ShownPages(const std::string& output);

// Path of a program of the build (tavrel, tavrel-central, ...).
std::string BinPath(const std::string& name);

// The real terminal, headless, in a prepared working directory on a free port.
// The working directory gets ProgramLists/, a config.ini naming the central server (when
// `centralPort` is set), harmless power commands that touch marker files and software
// drawing (Acceleration=never), so a machine's GPU never changes what a test sees.
struct TerminalOptions {
  int centralPort = 0;      // 0: no [Server] section
  std::string extraConfig;  // appended to config.ini, inside its [Terminal] section
  std::map<std::string, std::string> env;
  bool headless = true;  // false: the window, on the DISPLAY of the environment
  int port = 0;          // the command port; 0: a free one
};
class Terminal {
 public:
  explicit Terminal(const TerminalOptions& options = {});
  ~Terminal();
  bool Start();  // starts and waits until the command port accepts (10 s at most)
  const std::string& workDir() const { return dir_.path(); }
  int port() const { return port_; }
  ChildProcess& process() { return proc_; }
  std::string Request(const std::string& raw,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return HttpExchange(port_, raw, timeout);
  }

 private:
  TerminalOptions options_;
  TempDir dir_;
  int port_ = 0;
  ChildProcess proc_;
};

// nginx from Debian, serving `root` on 127.0.0.1:port() with a generated configuration
// (daemon off; everything inside a private folder). `extraLocations` is inserted into the
// server block (for example "location = /old { return 301 /new; }").
class Nginx {
 public:
  explicit Nginx(const std::string& root, const std::string& extraLocations = "");
  ~Nginx();
  bool Start();
  int port() const { return port_; }
  static bool Available();

 private:
  std::string root_, extra_;
  TempDir dir_;
  int port_ = 0;
  ChildProcess proc_;
};

// A virtual clock: Now() starts at `start` and SleepMs() advances it instead of waiting.
// Thread-safe. Install with ScopedClock.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t start) : ms_(start * 1000) {}
  int64_t Now() override { return ms_.load() / 1000; }
  int64_t NowMs() override { return ms_.load(); }
  void SleepMs(uint32_t ms) override { ms_ += ms; }
  void Set(int64_t t) { ms_ = t * 1000; }

 private:
  std::atomic<int64_t> ms_;
};

class ScopedClock {
 public:
  explicit ScopedClock(Clock* c) { SetClockForTesting(c); }
  ~ScopedClock() { SetClockForTesting(nullptr); }
};

// Local calendar time of a wall-clock date and time (mktime, daylight saving decided by
// the system).
int64_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Calendar time of a UTC date and time, whatever TZ says.
int64_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Sets TZ for the scope (and restores it).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_SUPPORT_TEST_SUPPORT_H_
