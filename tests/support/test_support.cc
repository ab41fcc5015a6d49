// Implementation of the shared test pieces (see test_support.h).
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavrel::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp replaces the six trailing X
  // characters with a unique suffix and creates the directory.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tavrel-test-XXXXXX";
  // mkdtemp writes into its argument, so the template is copied into a writable, NUL-terminated
  // buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // On failure path_ stays empty, which the destructor takes as nothing to remove.
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make read-only entries removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Symlinks are skipped because fs::permissions would follow them and change their target;
    // owner_all is added so remove_all can enter and empty directories a test made read-only.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Errors go to ec and are ignored, so the destructor never throws.
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields the same empty string as an empty file.
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // False when opening or writing fails; the file may then be left truncated.
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows symlinks, so a dangling link counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Success is judged by the result, so a directory that already existed returns true while a file
  // in the way returns false.
  return fs::is_directory(path, ec);
}

std::vector<std::string> FuzzCorpusFiles(const std::string& target) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(fs::path(TAVREL_SOURCE_DIR) / "fuzz/corpus" / target, ec)) {
    if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
  }
  // directory_iterator order is unspecified; sorting by path fixes it.
  std::sort(files.begin(), files.end());
  return files;
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an ephemeral port, read back with getsockname.
  a.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The socket is closed before returning, so another process can take the port before the caller
  // binds it; Terminal and Nginx retry with a new port. The result is 0 when bind fails.
  close(fd);
  return port;
}

PortHolder::PortHolder() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0) {
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // port_ stays 0 if bind or listen fails; fd_ stays open until the destructor either way.
    port_ = ntohs(a.sin_port);
  }
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) close(fd_);
}

namespace {

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // On refusal the socket is closed and -1 returned, so callers only test for a negative value.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool Accepts(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  // True only when the TCP handshake completes; the connection is closed at once without sending
  // anything.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // Retries every 50 ms until the deadline; each probe connection is closed immediately.
    int fd = ConnectLoopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {

// Sends `request` on `fd` (in `pieces` with `pauseMs` between them), reads until the
// peer closes or `timeout` passes, and closes `fd`.
std::string ExchangeOn(int fd, const std::string& request, std::chrono::milliseconds timeout,
                       int pieces, int pauseMs) {
  if (pieces < 1) pieces = 1;
  // Ceiling division: a 10-byte request in 3 pieces gives step 4 and sends 4, 4 and 2 bytes; an
  // empty request sends nothing and goes straight to reading.
  size_t step = (request.size() + pieces - 1) / pieces;
  for (size_t off = 0; off < request.size(); off += step) {
    size_t n = std::min(step, request.size() - off);
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; sending stops
    // at the first error and reading still follows.
    if (send(fd, request.data() + off, n, MSG_NOSIGNAL) < 0) break;
    // The pause comes only between pieces, never after the last.
    if (pauseMs > 0 && off + n < request.size())
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  std::string out;
  auto end = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // The remaining time is recomputed each round, so the whole read phase, not each poll, is
    // bounded by timeout.
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed; the loop also ends on a poll time-out or error, returning
    // whatever arrived.
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return out;
}

}  // namespace

std::string HttpExchange(int port, const std::string& request, std::chrono::milliseconds timeout,
                         int pieces, int pauseMs, bool* connected) {
  int fd = ConnectLoopback(port);
  // connected lets a caller tell a refused connection from an empty reply, since both return an
  // empty string.
  if (connected) *connected = fd >= 0;
  if (fd < 0) return "";
  return ExchangeOn(fd, request, timeout, pieces, pauseMs);
}

int ConnectLoopbackFrom(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // The source must be a valid dotted IPv4 address; its port is left 0, so the kernel picks the
  // local port.
  if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string HttpExchangeFrom(const std::string& source, int port, const std::string& request,
                             std::chrono::milliseconds timeout, bool* connected) {
  int fd = ConnectLoopbackFrom(source, port);
  if (connected) *connected = fd >= 0;
  if (fd < 0) return "";
  // One piece with no pause: the request goes out whole.
  return ExchangeOn(fd, request, timeout, 1, 0);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught, so the blocking waitpid that follows returns once the child dies.
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  // Checked after reaping so the output file is complete.
  FailOnSanitizerReport();
}

void ChildProcess::FailOnSanitizerReport() const {
  if (outPath_.empty()) return;
  // "WARNING: ThreadSanitizer: data race", "ERROR: AddressSanitizer: ...", "SUMMARY: ...".
  const std::string output = Output();
  // Any occurrence of "Sanitizer:" counts, which covers the warning, error and summary forms.
  if (output.find("Sanitizer:") != std::string::npos)
    ADD_FAILURE() << "sanitizer report in the output of " << program_ << ":\n" << output;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::string>& env) {
  // Must run before outDir_ is replaced, because resetting it deletes the old output file.
  FailOnSanitizerReport();  // of an earlier start, whose output is replaced now
  program_ = argv.empty() ? "" : argv[0];
  outDir_ = std::make_unique<TempDir>();
  outPath_ = outDir_->path() + "/output.txt";
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    // Inherited variables whose name appears in env are dropped, so the given value replaces them
    // instead of appearing twice.
    if (eq != std::string::npos && env.count(kv.substr(0, eq))) continue;
    envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  // The pointer arrays are built before fork, so the child only makes system calls before execve;
  // they point into argv and envs, which outlive the call.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A process group of its own, so signals sent to the test runner's group do not reach the
    // child.
    setpgid(0, 0);
    // Exit status 126 marks a failed chdir and 127 a failed execve, which RunCommand then reports
    // as those exit codes.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // stdout and stderr share one descriptor opened with O_TRUNC, so each start begins a fresh
    // file in which both streams interleave.
    dup2(out, 1);
    dup2(out, 2);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives execve, so signals blocked in the test process are unblocked for
    // the child.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // Once reaped the pid is forgotten, so later Signal does nothing and Wait returns -1.
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // Returns the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS or WTERMSIG.
      return st;
    }
    // On time-out the child is left running and pid_ kept, so the destructor still kills it.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ChildProcess::Output() const {
  return ReadFile(outPath_);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so text written during the final sleep is still found.
  return Output().find(text) != std::string::npos;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output,
               std::chrono::milliseconds timeout, const std::string& cwd) {
  std::vector<std::string> args = argv;
  // A bare name is resolved against PATH because Start hands argv[0] to execve, which does no
  // search; a name not found stays bare and the child exits 127.
  if (!args.empty() && args[0].find('/') == std::string::npos) {
    // Search PATH.
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
      if (access((dir + "/" + args[0]).c_str(), X_OK) == 0) {
        args[0] = dir + "/" + args[0];
        break;
      }
    }
  }
  ChildProcess p;
  if (!p.Start(args, cwd)) return -1;
  int st = p.Wait(timeout);
  if (output) *output = p.Output();
  if (st == -1) return -1;
  // A child ended by a signal maps to 128 plus its number, as shells do: SIGKILL gives 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::vector<std::string> ShownPages(const std::string& output) {
  const std::string entry = "显示页面：";
  std::vector<std::string> pages;
  // Each search restarts one byte after the last match, so every occurrence is collected in order.
  for (size_t at = output.find(entry); at != std::string::npos; at = output.find(entry, at + 1)) {
    const size_t from = at + entry.size();
    // When no line break follows, find_first_of returns npos and the length covers the rest of the
    // output.
    pages.push_back(output.substr(from, output.find_first_of("\r\n", from) - from));
  }
  return pages;
}

std::string BinPath(const std::string& name) {
  return std::string(TAVREL_BIN_DIR) + "/" + name;
}

Terminal::Terminal(const TerminalOptions& options) : options_(options) {
  // dir_ is constructed before this body runs, so its directory already exists.
  MakeDirs(dir_ / "ProgramLists");
  std::string ini;
  if (options_.centralPort) {
    ini += "[Server]\r\nIP=127.0.0.1\r\nPort=" + std::to_string(options_.centralPort) + "\r\n";
  }
  ini +=
      "[Terminal]\r\nShutdownCommand=touch shutdown.called\r\n"
      "RebootCommand=touch reboot.called\r\nAcceleration=never\r\n";
  // Appended after the [Terminal] keys, so extra lines fall into that section unless they open a
  // new one.
  ini += options_.extraConfig;
  WriteFile(dir_ / "config.ini", ini);
  WriteFile(dir_ / "RestartApp.sh", "#!/bin/sh\ntouch restart.called\n");
}

Terminal::~Terminal() {
  // Running also reaps a child that already exited, so only a live one is killed.
  if (proc_.Running()) {
    proc_.Signal(SIGKILL);
    proc_.Wait(std::chrono::seconds(5));
  }
}

bool Terminal::Start() {
  // A port chosen by the caller is tried once; a free one is chosen anew after a miss.
  const int attempts = options_.port ? 1 : 5;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // A new free port on each attempt covers another process taking the previous one before the
    // terminal bound it.
    port_ = options_.port ? options_.port : FreeLoopbackPort();
    std::vector<std::string> argv = {BinPath("tavrel"), "--workdir", dir_.path(), "--command-port",
                                     std::to_string(port_)};
    // Inserted right after the program path, before the other switches.
    if (options_.headless) argv.insert(argv.begin() + 1, "--headless");
    if (!proc_.Start(argv, dir_.path(), options_.env)) return false;
    if (WaitForPort(port_, std::chrono::seconds(10))) return true;
    // A terminal that never opened the port is killed and reaped before the next attempt; its
    // output is checked for sanitizer reports when proc_ starts again.
    proc_.Signal(SIGKILL);
    proc_.Wait(std::chrono::seconds(5));
  }
  return false;
}

bool Nginx::Available() {
  return access("/usr/sbin/nginx", X_OK) == 0;
}

Nginx::Nginx(const std::string& root, const std::string& extraLocations)
    : root_(root), extra_(extraLocations) {}

Nginx::~Nginx() {
  if (proc_.Running()) {
    proc_.Signal(SIGKILL);
    proc_.Wait(std::chrono::seconds(5));
  }
}

bool Nginx::Start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The configuration is regenerated on each attempt because the listen port changes.
    port_ = FreeLoopbackPort();
    const std::string d = dir_.path();
    MakeDirs(d + "/logs");
    MakeDirs(d + "/tmp");
    std::string conf;
    conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    if (geteuid() == 0) conf += "user root;\n";
    conf += "pid " + d + "/nginx.pid;\nerror_log " + d + "/logs/error.log;\n";
    conf += "events { worker_connections 1024; }\n";
    conf += "http {\n  access_log off;\n  default_type application/octet-stream;\n";
    // All temporary, pid and log paths point inside the private directory, so nginx writes nowhere
    // else.
    conf += "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d +
            "/tmp/proxy;\n  fastcgi_temp_path " + d + "/tmp/fastcgi;\n  uwsgi_temp_path " + d +
            "/tmp/uwsgi;\n  scgi_temp_path " + d + "/tmp/scgi;\n";
    conf += "  sendfile on;\n  keepalive_requests 100000;\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + root_ +
            ";\n" + extra_ + "\n  }\n}\n";
    WriteFile(d + "/nginx.conf", conf);
    // -p sets nginx's prefix to the private directory and -c names the generated file.
    if (!proc_.Start({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf"})) return false;
    if (WaitForPort(port_, std::chrono::seconds(10))) return true;
    proc_.Signal(SIGKILL);
    proc_.Wait(std::chrono::seconds(5));
  }
  return false;
}

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  return Clock::FromLocalFields(year, month, day, hour, minute, second);
}

int64_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC and ignores TZ: UtcTime(1970, 1, 2) gives 86400.
  return static_cast<int64_t>(timegm(&tm));
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  // had_ separates an unset TZ from an empty one, so the destructor can restore either state.
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv("TZ", tz, 1);
  // tzset makes the C library reread TZ; without it local-time conversions could keep the old
  // zone.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace tavrel::test
