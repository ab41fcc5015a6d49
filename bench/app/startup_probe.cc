// tavrel_startup_probe: starts one program and reports how long it took, from exec, until
// (a) something accepts on 127.0.0.1:<port> and (b) the pixel at the middle of the X
// screen stops being the root window's black (the first page painted), or, with --color,
// until the sample point of screen_pixel.h shows that colour (the first frame of a stored
// story whose background it is). Then it reports the resident set of the program and of
// its WebKit helper processes and ends the program with SIGTERM.
//
//   tavrel_startup_probe [--port N] [--paint] [--color RRGGBB] [--settle-ms N]
//                        -- PROGRAM ARGS...
//
// Output, one "key value" per line: listen_ms, paint_ms (-1 when not reached within the
// limit), rss_kb (the program), web_rss_kb (its WebKitWebProcess descendants), exit
// (how it ended after SIGTERM). Used by startup_bench.sh; not a test.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/screen_pixel.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the probe waits for either event before it gives up.
constexpr int kLimitMs = 30000;
// Pause between two polls: small against the times measured (hundreds of ms).
constexpr int kPollMs = 2;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// True when the first page is on the screen: the middle pixel is no longer black, or,
// when `color` is given (>= 0), the sample point shows it.
bool Painted(Display* d, long color) {
  int x = DisplayWidth(d, DefaultScreen(d)) / 2, y = DisplayHeight(d, DefaultScreen(d)) / 2;
  if (color >= 0) tavrel::bench::SamplePoint(d, &x, &y);
  const uint32_t p = tavrel::bench::PixelAt(d, x, y);
  return color >= 0 ? tavrel::bench::Near(p, static_cast<uint32_t>(color)) : p != 0;
}

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

pid_t ParentOf(pid_t pid, std::string* name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  size_t open = s.find('('), close = s.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return 0;
  *name = s.substr(open + 1, close - open - 1);
  std::istringstream rest(s.substr(close + 2));
  char state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// Sum of the resident sets of the web processes below `root`.
long WebRssKb(pid_t root) {
  long sum = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string name, ignored;
    pid_t up = ParentOf(pid, &name);
    if (name.find("WebKitWebProces") == std::string::npos) continue;
    for (int depth = 0; up > 1 && depth < 16; ++depth) {
      if (up == root) {
        sum += RssKb(pid);
        break;
      }
      up = ParentOf(up, &ignored);
    }
  }
  closedir(proc);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, settleMs = 2000;
  long color = -1;
  bool paint = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
      port = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--paint"))
      paint = true;
    else if (!std::strcmp(argv[i], "--color") && i + 1 < argc)
      color = std::strtol(argv[++i], nullptr, 16);
    else if (!std::strcmp(argv[i], "--settle-ms") && i + 1 < argc)
      settleMs = std::atoi(argv[++i]);
  }
  if (i + 1 >= argc) {
    std::fprintf(
        stderr,
        "usage: %s [--port N] [--paint] [--color RRGGBB] [--settle-ms N] -- PROGRAM ARGS...\n",
        argv[0]);
    return 2;
  }
  Display* d = nullptr;
  if (paint) {
    d = XOpenDisplay(nullptr);
    if (!d) {
      std::fprintf(stderr, "no display\n");
      return 2;
    }
    if (Painted(d, color))
      std::fprintf(stderr, "warning: the screen shows the page before the start\n");
  }

  auto t0 = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execv(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  double listenMs = port ? -1 : 0, paintMs = paint ? -1 : 0;
  while (MsSince(t0) < kLimitMs && (listenMs < 0 || paintMs < 0)) {
    if (listenMs < 0 && Accepts(port)) listenMs = MsSince(t0);
    if (paintMs < 0 && Painted(d, color)) paintMs = MsSince(t0);
    int st;
    if (waitpid(child, &st, WNOHANG) == child) {
      std::fprintf(stderr, "the program ended early\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  long rss = RssKb(child), webRss = WebRssKb(child);

  kill(child, SIGTERM);
  int st = 0;
  std::string how = "timeout";
  for (int waited = 0; waited < 10000; waited += 10) {
    if (waitpid(child, &st, WNOHANG) == child) {
      how = WIFEXITED(st) ? "status-" + std::to_string(WEXITSTATUS(st))
                          : "signal-" + std::to_string(WTERMSIG(st));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (how == "timeout") {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
  }
  // A figure that was not asked for is "-".
  auto figure = [](bool asked, double ms) {
    char buf[32] = "-";
    if (asked) std::snprintf(buf, sizeof buf, "%.1f", ms);
    return std::string(buf);
  };
  std::printf("listen_ms %s\npaint_ms %s\nrss_kb %ld\nweb_rss_kb %ld\nexit %s\n",
              figure(port != 0, listenMs).c_str(), figure(paint, paintMs).c_str(), rss, webRss,
              how.c_str());
  if (d) XCloseDisplay(d);
  return 0;
}
