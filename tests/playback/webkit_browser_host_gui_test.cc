// The real web view in a window of the screen's size, checked on captures of the X
// screen: a navigation from another thread shows the page, a missing file changes
// nothing, pages open no windows, tall pages show no scroll bar (and still scroll by
// script), and a killed web process brings its page back. The view's own capture (the
// screen of a window on Wayland) is checked on known pages: its size, colours, channel
// and row order, its time-out, and a capture still running when the host goes.
//
// Runs under xvfb-run; skipped without a DISPLAY. Set TAVREL_GUI_CAPTURE_DIR to keep the
// last capture of each test as a PNG picture.
#include "playback/webkit_browser_host.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/screen_capture.h"
#include "platform/status_log.h"
#include "playback/content_address.h"
#include "playback/webkit_page_watch.h"
#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"
#include "web_view_window.h"

namespace tavrel::test {
namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Pids of this process's descendants whose name starts with "WebKitWebProc".
std::set<pid_t> WebProcesses() {
  std::set<pid_t> found;
  std::set<pid_t> ours{getpid()};
  // Parents come before children in most listings; a few rounds cover the rest.
  for (int round = 0; round < 3; ++round) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* e = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t open = line.find('(');
      const size_t close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string comm = line.substr(open + 1, close - open - 1);
      char state = 0;
      int ppid = 0;
      if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      if (state == 'Z' || ours.count(ppid) == 0) continue;
      ours.insert(pid);
      if (comm.rfind("WebKitWebProc", 0) == 0) found.insert(pid);
    }
    closedir(proc);
  }
  return found;
}

class WebViewScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GtkReady()) GTEST_SKIP() << "no X display";
    ShowNewHost();
  }

  // A new host in a new full-screen window.
  void ShowNewHost(const WebViewOptions& options = {}) {
    host_ = std::make_unique<WebKitBrowserHost>(options);
    window_ = PresentFullScreen(host_->widget());
  }

  void TearDown() override {
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    host_.reset();
    Pump([] { return false; }, std::chrono::milliseconds(200));
  }

  static bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return PumpMainLoop(done, limit);
  }

  // Pumps until the screen shows `rgb` at every point of a grid (edges included).
  bool WaitForScreen(uint32_t rgb, const std::string& name,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Pump([&] { return ScreenIs(rgb, name); }, limit);
  }

  bool ScreenIs(uint32_t rgb, const std::string& name) {
    ScreenFrame frame;
    if (!CaptureScreenX11(&frame)) return false;
    KeepCapture(frame, name);
    for (int gy = 0; gy <= 8; ++gy) {
      for (int gx = 0; gx <= 8; ++gx) {
        int x = std::min(frame.width - 1, frame.width * gx / 8);
        const int y = std::min(frame.height - 1, frame.height * gy / 8);
        // The very corner pixels may be shaded by the toolkit after a scroll; one pixel
        // in from the corner, the edges are still checked for a border.
        if ((gx == 0 || gx == 8) && (gy == 0 || gy == 8)) x += gx == 0 ? 1 : -1;
        if (frame.RgbAt(x, y) != rgb) return false;
      }
    }
    return true;
  }

  // Every pixel of the right-most and bottom-most `band` columns and rows is `rgb`.
  static bool EdgesAre(const ScreenFrame& frame, uint32_t rgb, int band) {
    for (int y = 0; y < frame.height; ++y) {
      for (int x = frame.width - band; x < frame.width; ++x) {
        if (frame.RgbAt(x, y) != rgb) return false;
      }
    }
    for (int y = frame.height - band; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        if (frame.RgbAt(x, y) != rgb) return false;
      }
    }
    return true;
  }

  std::string Page(const std::string& name, const std::string& html) {
    EXPECT_TRUE(WriteFile(dir_ / name, html));
    return FileUriOfPath(dir_ / name);
  }

  // CaptureVisible from another thread, as a connection thread calls it, while this
  // thread runs the main loop.
  bool CaptureFromThread(ScreenFrame* frame,
                         std::chrono::milliseconds timeout = kCaptureVisibleTimeout) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread caller([&] {
      ok = host_->CaptureVisible(frame, timeout);
      done = true;
    });
    Pump([&] { return done.load(); }, timeout + std::chrono::seconds(1));
    caller.join();
    return ok;
  }

  static guint Toplevels() { return g_list_model_get_n_items(gtk_window_get_toplevels()); }

  TempDir dir_;
  std::unique_ptr<WebKitBrowserHost> host_;
  GtkWidget* window_ = nullptr;
};

const char kRedPage[] = "<html><body style='margin:0;background:#f00'></body></html>";

TEST_F(WebViewScreen, NavigationFromAnotherThreadShowsThePageAndAMissingFileChangesNothing) {
  const std::string red = Page("red.html", kRedPage);
  std::thread player([&] { host_->Navigate2(red); });
  player.join();
  EXPECT_TRUE(WaitForScreen(kRed, "navigate_red"));

  const guint windows = Toplevels();
  host_->Navigate2(FileUriOfPath(dir_ / "missing.html"));
  Pump([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(ScreenIs(kRed, "missing_file"));
  EXPECT_EQ(Toplevels(), windows);
}

TEST_F(WebViewScreen, PagesOpenNoWindowsAndNoDialogs) {
  const std::string xdotool = "/usr/bin/xdotool";
  if (access(xdotool.c_str(), X_OK) != 0) GTEST_SKIP() << "xdotool missing";
  Page("red.html", kRedPage);
  int creates = 0;
  g_signal_connect_after(host_->widget(), "create",
                         G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer n) {
                           ++*static_cast<int*>(n);
                           return static_cast<GtkWidget*>(nullptr);
                         }),
                         &creates);
  struct Case {
    const char* name;
    const char* html;
  } cases[] = {
      {"window_open",
       "<html><body style='margin:0;height:100vh;background:#0f0' "
       "onclick=\"window.open('red.html');document.body.style.background='#00f'\">"
       "<script>alert('no dialog');</script></body></html>"},
      {"target_blank",
       "<html><body style='margin:0'><a href='red.html' target='_blank' "
       "style='display:block;width:100vw;height:100vh;background:#0f0' "
       "onclick=\"this.style.background='#00f'\"></a></body></html>"},
  };
  const guint windows = Toplevels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = creates;
    host_->Navigate2(Page(std::string(c.name) + ".html", c.html));
    ASSERT_TRUE(WaitForScreen(kGreen, std::string(c.name) + "_before"));
    ASSERT_EQ(RunCommand({xdotool, "mousemove", "960", "540", "click", "1"}), 0);
    // Blue: the click reached the page, which stays where it was.
    EXPECT_TRUE(WaitForScreen(kBlue, std::string(c.name) + "_after"));
    Pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_GT(creates, before);  // the page did ask for a window
    EXPECT_EQ(Toplevels(), windows);
    EXPECT_TRUE(ScreenIs(kBlue, std::string(c.name) + "_settled"));
  }
}

TEST_F(WebViewScreen, TallPageShowsNoScrollBarAndStillScrollsByScript) {
  // Red on top, blue below; the script scrolls to the blue half, which makes a scroll
  // bar (also an overlay one) appear if the host let it.
  const std::string tall =
      Page("tall.html",
           "<html><body style='margin:0'><div style='height:100vh;background:#f00'></div>"
           "<div style='height:100vh;background:#00f'></div>"
           "<script>setTimeout(function(){window.scrollTo(0, innerHeight)}, 300)</script>"
           "</body></html>");
  host_->Navigate2(tall);
  ASSERT_TRUE(WaitForScreen(kBlue, "tall_scrolled"));
  ScreenFrame frame;
  ASSERT_TRUE(CaptureScreenX11(&frame));
  KeepCapture(frame, "tall_edges");
  EXPECT_TRUE(EdgesAre(frame, kBlue, 24));
}

TEST_F(WebViewScreen, KilledWebProcessBringsThePageBack) {
  host_->Navigate2(Page("red.html", kRedPage));
  ASSERT_TRUE(WaitForScreen(kRed, "before_kill"));
  const std::set<pid_t> before = WebProcesses();
  ASSERT_FALSE(before.empty());
  int terminated = 0;
  g_signal_connect(host_->widget(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) {
                     ++*static_cast<int*>(n);
                   }),
                   &terminated);
  for (pid_t pid : before) kill(pid, SIGKILL);  // children of this test only
  ASSERT_TRUE(Pump([&] { return terminated > 0; }, std::chrono::seconds(10)));
  ASSERT_TRUE(Pump(
      [&] {
        for (pid_t pid : WebProcesses()) {
          if (before.count(pid) == 0) return true;
        }
        return false;
      },
      std::chrono::seconds(10)));
  EXPECT_TRUE(WaitForScreen(kRed, "after_kill"));
}

// Quadrants of distinct colours: a swapped channel or a frame upside down or mirrored
// shows another colour at some probe.
const char kQuadrantPage[] =
    "<html><body style='margin:0'>"
    "<div style='position:fixed;left:0;top:0;width:50vw;height:50vh;background:#f00'></div>"
    "<div style='position:fixed;left:50vw;top:0;width:50vw;height:50vh;background:#00f'></div>"
    "<div style='position:fixed;left:0;top:50vh;width:50vw;height:50vh;background:#0f0'></div>"
    "<div style='position:fixed;left:50vw;top:50vh;width:50vw;height:50vh;background:#fff'></div>"
    "</body></html>";

TEST_F(WebViewScreen, CaptureIsTheViewAtItsSizeInBgrxTopRowFirst) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  struct Case {
    const char* name;
    const char* html;
    uint32_t centre;
    uint32_t topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"capture_red", kRedPage, kRed, kRed, kRed, kRed, kRed},
      {"capture_quadrants", kQuadrantPage, kWhite, kRed, kBlue, kGreen, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Navigate2(Page(std::string(c.name) + ".html", c.html));
    ScreenFrame frame;
    auto shows = [&] {
      if (!CaptureFromThread(&frame)) return false;
      const int w = frame.width;
      const int h = frame.height;
      return frame.RgbAt(w / 4, h / 4) == c.topLeft &&
             frame.RgbAt(3 * w / 4, h / 4) == c.topRight &&
             frame.RgbAt(w / 4, 3 * h / 4) == c.bottomLeft &&
             frame.RgbAt(3 * w / 4, 3 * h / 4) == c.bottomRight;
    };
    ASSERT_TRUE(Pump(shows, std::chrono::seconds(20)));
    KeepCapture(frame, c.name);
    EXPECT_EQ(frame.width, gtk_widget_get_width(host_->widget()));
    EXPECT_EQ(frame.height, gtk_widget_get_height(host_->widget()));
    ASSERT_EQ(frame.bgrx.size(), static_cast<size_t>(frame.width) * frame.height * 4);
    EXPECT_EQ(frame.RgbAt(frame.width / 2, frame.height / 2 + 1), c.centre);
    EXPECT_EQ(frame.bgrx[3], 0);  // the unused byte, as the X11 capture leaves it
  }
}

TEST_F(WebViewScreen, CaptureGivesUpAtItsTimeOutAndNeverWaitsOnTheMainLoopsThread) {
  host_->Navigate2(Page("red.html", kRedPage));
  ASSERT_TRUE(WaitForScreen(kRed, "timeout_red"));

  // Nobody runs the main loop: the caller gets false at its own time-out.
  constexpr auto kShort = std::chrono::milliseconds(300);
  ScreenFrame frame;
  frame.width = -1;
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  std::thread caller([&] { ok = host_->CaptureVisible(&frame, kShort); });
  caller.join();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(ok);
  EXPECT_EQ(frame.width, -1);
  EXPECT_GE(waited, kShort);
  EXPECT_LT(waited, kCaptureVisibleTimeout);

  // On the loop's own thread it answers false at once instead of waiting for itself.
  struct OnLoop {
    WebKitBrowserHost* host;
    bool ok = true;
    bool ran = false;
    std::chrono::steady_clock::duration waited{};
  } onLoop{host_.get()};
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* o = static_cast<OnLoop*>(data);
        ScreenFrame f;
        const auto t0 = std::chrono::steady_clock::now();
        o->ok = o->host->CaptureVisible(&f);
        o->waited = std::chrono::steady_clock::now() - t0;
        o->ran = true;
        return G_SOURCE_REMOVE;
      },
      &onLoop);
  ASSERT_TRUE(Pump([&] { return onLoop.ran; }, std::chrono::seconds(10)));
  EXPECT_FALSE(onLoop.ok);
  EXPECT_LT(onLoop.waited, kCaptureVisibleTimeout);

  // The abandoned request is dropped when the loop runs again; the next capture works.
  ASSERT_TRUE(CaptureFromThread(&frame));
  EXPECT_EQ(frame.RgbAt(frame.width / 2, frame.height / 2), kRed);
}

TEST_F(WebViewScreen, CaptureStillRunningWhenTheHostGoesEndsHarmlessly) {
  // The host goes after this many turns of the main loop: with none the capture is still
  // queued and must fail; after a few it is inside WebKit or done, and either answer is
  // right as long as the caller returns and nothing touches the host that is gone.
  const int turnsBeforeTheHostGoes[] = {0, 1, 2, 5};
  for (int turns : turnsBeforeTheHostGoes) {
    SCOPED_TRACE("turns " + std::to_string(turns));
    if (host_ == nullptr) ShowNewHost();
    host_->Navigate2(Page("red.html", kRedPage));
    ASSERT_TRUE(WaitForScreen(kRed, "host_goes_red"));
    std::atomic<bool> done{false};
    bool ok = false;
    ScreenFrame frame;
    WebKitBrowserHost* host = host_.get();
    std::thread caller([&] {
      ok = host->CaptureVisible(&frame, std::chrono::seconds(3));
      done = true;
    });
    // The call reads the host only before it queues the capture and waits.
    g_usleep(100000);
    for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
    gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
    host_.reset();
    EXPECT_TRUE(Pump([&] { return done.load(); }, std::chrono::seconds(5)));
    caller.join();
    if (turns == 0) {
      EXPECT_FALSE(ok);
    }
  }
}

// Resident memory of a process in kB (0 when it is gone).
long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

// The lines the status log took while the test ran.
class LogLines {
 public:
  LogLines() { AddLogSink(sink_); }
  ~LogLines() { RemoveLogSink(sink_); }
  size_t Count(const std::string& gbkText) const {
    size_t n = 0;
    for (const std::string& line : sink_->Lines()) n += line.find(gbkText) != std::string::npos;
    return n;
  }

 private:
  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
};

TEST_F(WebViewScreen, AHungPageIsEndedAndTheNextPageShowsAtItsTurn) {
  // Green, then a script that never returns; the next story (red) follows 3 s later, as a
  // rotation would, three rounds. A hung web process never loads the next page itself.
  LogLines log;
  const std::string hang =
      Page("hang.html",
           "<html><body style='margin:0;background:#0f0'>"
           "<script>setTimeout(function(){for(;;){}}, 300)</script></body></html>");
  const std::string red = Page("red.html", kRedPage);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    host_->Navigate2(hang);
    ASSERT_TRUE(WaitForScreen(kGreen, "hang_green"));
    Pump([] { return false; }, std::chrono::seconds(3));
    const auto turn = std::chrono::steady_clock::now();
    host_->Navigate2(red);
    ASSERT_TRUE(WaitForScreen(kRed, "hang_then_red"));
    const auto late = std::chrono::steady_clock::now() - turn;
    std::printf("round %d: the next page showed %lld ms after its turn\n", round,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(late).count()));
    EXPECT_LT(late, std::chrono::milliseconds(kUnresponsiveLimitMs));  // no waiting out the watch
  }
  EXPECT_EQ(log.Count(Gbk("秒，已结束：") + hang), 1u);  // logged once, not every round
}

TEST_F(WebViewScreen, AHungPageAloneIsEndedAndShownAgain) {
  // Nothing navigates away: the watch ends the silent process by itself and the page
  // comes back (and hangs again: the screen is never left frozen for long).
  const std::string hang =
      Page("hang.html",
           "<html><body style='margin:0;background:#0f0'>"
           "<script>setTimeout(function(){for(;;){}}, 300)</script></body></html>");
  int ended = 0;
  g_signal_connect(
      host_->widget(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer n) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) ++*static_cast<int*>(n);
      }),
      &ended);
  host_->Navigate2(hang);
  ASSERT_TRUE(WaitForScreen(kGreen, "alone_green"));
  EXPECT_TRUE(Pump([&] { return ended >= 2; }, std::chrono::seconds(30)));
  EXPECT_TRUE(WaitForScreen(kGreen, "alone_green_again"));
}

TEST_F(WebViewScreen, FailedLoadsAreLoggedOncePerPageUntilItLoadsAgain) {
  LogLines log;
  const std::string red = Page("red.html", kRedPage);
  const std::string missing = FileUriOfPath(dir_ / "missing.html");
  for (int turn = 0; turn < 3; ++turn) {
    host_->ShowStory(missing, "s404");
    Pump([] { return false; }, std::chrono::milliseconds(700));
    host_->Navigate2(red);
    ASSERT_TRUE(WaitForScreen(kRed, "failed_then_red"));
  }
  // The line names the story and its page.
  const std::string entry = Gbk("页面加载失败：节目 s404 ") + missing + " (";
  EXPECT_EQ(log.Count(entry), 1u);
  // The page arrives and loads: a later failure starts a new streak and is logged again.
  ASSERT_TRUE(WriteFile(dir_ / "missing.html", kRedPage));
  host_->ShowStory(missing, "s404");
  ASSERT_TRUE(WaitForScreen(kRed, "missing_now_there"));
  Pump([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_EQ(unlink((dir_ / "missing.html").c_str()), 0);
  host_->ShowStory(missing, "s404");
  Pump([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_EQ(log.Count(entry), 2u);
}

TEST_F(WebViewScreen, APageThatAllocatesWithoutEndStaysWithinTheMemoryLimit) {
  // 20 MB more every second, kept. With a limit of 300 MB WebKit ends the process at the
  // limit (measured once a second), and the page comes back in a new one.
  constexpr unsigned kLimitMb = 300;
  // What the process may hold beyond the limit for a moment before it is ended: a
  // second's growth between two measurements, and what WebKit does not count (its
  // libraries, shared with other processes).
  constexpr long kMarginKb = 200 * 1024;
  gtk_window_destroy(GTK_WINDOW(window_));
  host_.reset();
  WebViewOptions options;
  options.memoryLimitMb = kLimitMb;
  ShowNewHost(options);
  const std::string grow =
      Page("grow.html",
           "<html><body style='margin:0;background:#f00'><script>var keep=[];"
           "setInterval(function(){var a=new Uint8Array(20*1024*1024);"
           "for(var i=0;i<a.length;i+=4096)a[i]=1;keep.push(a)},1000)</script></body></html>");
  int killed = 0;
  g_signal_connect(
      host_->widget(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer n) {
        if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
          ++*static_cast<int*>(n);
        }
      }),
      &killed);
  host_->Navigate2(grow);
  ASSERT_TRUE(WaitForScreen(kRed, "grow_red"));
  long peakKb = 0;
  int overSamples = 0;  // in a row above the limit and its margin
  int longestOver = 0;
  int previousKills = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && killed < 2) {
    Pump([] { return false; }, std::chrono::milliseconds(250));
    long kb = 0;
    for (pid_t pid : WebProcesses()) kb += RssKb(pid);
    peakKb = std::max(peakKb, kb);
    overSamples = kb > static_cast<long>(kLimitMb) * 1024 + kMarginKb ? overSamples + 1 : 0;
    longestOver = std::max(longestOver, overSamples);
    if (killed > previousKills) {
      previousKills = killed;
      // Each time, the page is back within 2 s.
      const auto kill = std::chrono::steady_clock::now();
      EXPECT_TRUE(WaitForScreen(kRed, "grow_back", std::chrono::seconds(10)));
      EXPECT_LT(std::chrono::steady_clock::now() - kill, std::chrono::seconds(2));
    }
  }
  std::printf("peak web process RSS %ld MB, limit %u MB, ended %d times\n", peakKb / 1024, kLimitMb,
              killed);
  EXPECT_GE(killed, 2);
  EXPECT_LT(longestOver, 4);  // never above for a second
}

}  // namespace
}  // namespace tavrel::test
