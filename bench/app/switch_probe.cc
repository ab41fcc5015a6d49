// tavrel_switch_probe: how long an immediate story takes to reach the screen. Posts the
// play-control documents given, in turn, to the terminal's /add.do and times, for each,
// (a) the request until the reply has ended (the terminal fetched, stored and asked the
// web view to show the story) and (b) the reply's end until the sample point of the X
// screen (screen_pixel.h) shows the story's background colour: its first frame. The
// screen is read every kPollUs, far finer than the times measured.
//
//   tavrel_switch_probe --port N [--runs N] FILE=RRGGBB FILE=RRGGBB...
//
// The documents alternate (run i posts document i mod count), so each run changes the
// screen. Prints one line per run, then "median" and "worst" lines for both times, in ms.
// A frame that never comes within kLimitMs counts as -1 and ends the runs. Talks only to
// 127.0.0.1. Used by switch_bench.sh; not a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kLimitMs = 10000;  // a frame later than this is a failure, not a figure
constexpr int kPollUs = 500;
constexpr int kPauseMs = 1000;  // between runs: the page has settled before the next add

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Posts `body` to /add.do and reads the reply to the close; false when no reply came.
bool PostAdd(int port, const std::string& body, std::string* reply) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{kLimitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const std::string request =
      "POST /add.do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  for (size_t sent = 0; ok && sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) sent += static_cast<size_t>(n);
  }
  reply->clear();
  char buf[4096];
  for (ssize_t n; ok && (n = recv(fd, buf, sizeof buf, 0)) != 0;) {
    ok = n > 0;
    if (ok) reply->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok && !reply->empty();
}

struct Story {
  std::string body;
  uint32_t color = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[(v.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, runs = 20;
  std::vector<Story> stories;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (const char* eq = std::strrchr(argv[i], '=')) {
      const std::string file(argv[i], static_cast<size_t>(eq - argv[i]));
      std::ifstream f(file);
      std::stringstream text;
      text << f.rdbuf();
      stories.push_back({text.str(), static_cast<uint32_t>(std::strtoul(eq + 1, nullptr, 16))});
      if (stories.back().body.empty()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 2;
      }
    }
  }
  if (port == 0 || runs < 1 || stories.size() < 2) {
    std::fprintf(stderr, "usage: %s --port N [--runs N] FILE=RRGGBB FILE=RRGGBB...\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  int x, y;
  tavrel::bench::SamplePoint(d, &x, &y);

  std::vector<double> replies, frames;
  for (int run = 0; run < runs; ++run) {
    const Story& story = stories[static_cast<size_t>(run) % stories.size()];
    const Clock::time_point start = Clock::now();
    std::string reply;
    if (!PostAdd(port, story.body, &reply)) {
      std::fprintf(stderr, "run %d: no reply from the terminal\n", run + 1);
      return 1;
    }
    const Clock::time_point replied = Clock::now();
    double frame = -1;
    while (MsBetween(replied, Clock::now()) < kLimitMs) {
      if (tavrel::bench::Near(tavrel::bench::PixelAt(d, x, y), story.color)) {
        frame = MsBetween(replied, Clock::now());
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
    }
    replies.push_back(MsBetween(start, replied));
    frames.push_back(frame);
    std::printf("run %d request->reply %.1f reply->frame %.1f\n", run + 1, replies.back(), frame);
    std::fflush(stdout);
    if (frame < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
  const bool failed = std::find(frames.begin(), frames.end(), -1.0) != frames.end();
  std::printf("median request->reply %.1f reply->frame %.1f\n", Median(replies),
              failed ? -1 : Median(frames));
  std::printf("worst request->reply %.1f reply->frame %.1f\n",
              *std::max_element(replies.begin(), replies.end()),
              failed ? -1 : *std::max_element(frames.begin(), frames.end()));
  XCloseDisplay(d);
  return failed ? 1 : 0;
}
