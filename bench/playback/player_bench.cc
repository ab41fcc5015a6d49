// Player idle cost and memory: runs the real PlayerThread with the headless browser
// against a prepared schedule database and reports its CPU time (percent of one core)
// and resident memory over a measured window.
//
// Situations (one per run, each in its own process):
//   empty             no story stored
//   rotation-outside  three rotation stories, none inside its time window now
//   timed-later       three timed stories that start later today
//   rotation-1s       five rotation stories of one second each (story changes)
//   unpaused-outside  the peer: the same store as rotation-outside, walked by the pass
//                     as it runs without the pause between passes (the player's queries
//                     in a loop, built from the same store and time functions)
// Usage: player_bench <situation> <seconds> [speed]
//   speed > 1 plays the schedule that many times faster (a scaled clock), so that
//   rotation-1s reaches 1,000 story changes in under a minute; the RSS is then sampled
//   after the first 10 % of the run and at its end.
// Prints one line: situation seconds cpu% rss_kb_early rss_kb_end navigations.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/status_log.h"
#include "playback/headless_browser.h"
#include "playback/player_queries.h"
#include "playback/player_thread.h"
#include "playback/schedule_time.h"
#include "store/schedule_store.h"

namespace tavrel {
namespace {

constexpr char kTable[] = "play_control_info";

// Plays `speed` times faster than the wall clock.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(int speed)
      : speed_(speed), start_(time(nullptr)), origin_(std::chrono::steady_clock::now()) {}
  int64_t Now() override { return NowMs() / 1000; }
  int64_t NowMs() override {
    const auto real = std::chrono::steady_clock::now() - origin_;
    return start_ * 1000 +
           std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * speed_;
  }
  void SleepMs(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 1000 / speed_));
  }

 private:
  const int speed_;
  const int64_t start_;
  const std::chrono::steady_clock::time_point origin_;
};

// Counts log lines and drops them (the terminal writes them to its window or stdout).
class CountingSink final : public LogSink {
 public:
  void Append(const std::vector<std::string>& lines) override { count += lines.size(); }
  std::atomic<size_t> count{0};
};

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

std::string TimeText(int secondsOfDay) {
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60,
           secondsOfDay % 60);
  return text;
}

std::string Values(const std::string& id, int mode, int runtime, const std::string& start,
                   const std::string& stop) {
  return "NULL,0," + std::to_string(mode) + ",'" + id + "','/" + id + "/index.htm','" +
         std::to_string(runtime) + "','2020-01-01','2099-12-31','" + start + "','" + stop +
         "',0,0,''";
}

void Prepare(const std::string& db, const std::string& situation) {
  CreateStoryTable(db, kTable);
  std::tm now{};
  Clock::ToLocal(GetClock().Now(), &now);
  const int second = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec;
  if (situation == "rotation-outside" || situation == "unpaused-outside") {
    // A one-second window half a day away from now.
    const int at = (second + 43200) % 86400 / 2;
    for (int i = 0; i < 3; ++i) {
      InsertStory(db, kTable,
                  Values("R" + std::to_string(i), 0, 10, TimeText(at), TimeText(at + 1)));
    }
  } else if (situation == "timed-later") {
    for (int i = 0; i < 3; ++i) {
      const int at = std::min(86399, second + 3600 * (i + 1));
      InsertStory(db, kTable, Values("T" + std::to_string(i), 1, 10, TimeText(at), ""));
    }
  } else if (situation == "rotation-1s") {
    for (int i = 0; i < 5; ++i) {
      InsertStory(db, kTable, Values("S" + std::to_string(i), 0, 1, "00:00:00", "23:59:59"));
    }
  }
}

// The pass as it runs without a pause: for every rotation story the immediate and timed
// checks, then the story's own rule; nothing is admitted, so nothing waits.
void SpecPassLoop(const std::string& db, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    HasAnyStory(db, kTable);
    std::vector<StoryRecord> rotation;
    LoadStoriesByMode(db, kTable, kRotationStory, &rotation);
    for (const StoryRecord& story : rotation) {
      HasImmediateStory(db, kTable);
      StoryStartingNow(db, kTable);
      IsRuleActiveNow(TimeRule::FromRecord(story));
    }
  }
}

int Main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <situation> <seconds> [speed]\n", argv[0]);
    return 2;
  }
  const std::string situation = argv[1];
  const int seconds = atoi(argv[2]);
  const int speed = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
  std::unique_ptr<ScaledClock> clock;
  if (speed > 1) {
    clock = std::make_unique<ScaledClock>(speed);
    SetClockForTesting(clock.get());
  }

  const char* tmp = getenv("TMPDIR");
  std::string dirTemplate = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/tavrel-bench-XXXXXX";
  const char* dir = mkdtemp(dirTemplate.data());
  if (dir == nullptr) return 1;
  const std::string db = std::string(dir) + "/play_control_info.db";
  Prepare(db, situation);

  auto sink = std::make_shared<CountingSink>();
  AddLogSink(sink);
  HeadlessBrowser browser;
  std::atomic<bool> stop{false};
  std::unique_ptr<PlayerThread> player;
  std::thread peer;
  if (situation == "unpaused-outside") {
    peer = std::thread([&] { SpecPassLoop(db, stop); });
  } else {
    player = std::make_unique<PlayerThread>(&browser, PlayerOptions{db, kTable, dir});
    player->Start();
  }

  // Settle, then measure.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 100));
  const long rssEarly = RssKb();
  const uint64_t navEarly = browser.NavigationCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 900));
  const double cpu1 = CpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long rssEnd = RssKb();
  const uint64_t navigations = browser.NavigationCount();

  stop = true;
  if (player) player->RequestStop();
  if (peer.joinable()) peer.join();
  player.reset();
  RemoveLogSink(sink);
  SetClockForTesting(nullptr);
  unlink(db.c_str());
  rmdir(dir);

  printf("%-17s %4.0fs cpu %6.3f%%  rss %6ld kB -> %6ld kB  navigations %llu (%llu after 10%%)\n",
         situation.c_str(), wall, 100.0 * (cpu1 - cpu0) / wall, rssEarly, rssEnd,
         static_cast<unsigned long long>(navigations),
         static_cast<unsigned long long>(navigations - navEarly));
  return 0;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
  return tavrel::Main(argc, argv);
}
