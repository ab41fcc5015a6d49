// The snapshot of the real window under X (run under xvfb-run): an immediate story whose
// page is red is shown at once by /add.do, and /snapshot.do then gives a picture whose
// centre is red. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "server/reply_texts.h"
#include "store/schedule_store.h"
#include "tests/server/story_fixture.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

bool IsRed(uint32_t rgb) {
  return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40;
}

TEST(StoryCommandsGui, AnImmediateRedStoryIsOnTheSnapshot) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "DISPLAY is not set";
  if (!test::Nginx::Available()) GTEST_SKIP() << "nginx is not installed";

  test::CentralServer central;
  test::PublishedStory red;
  red.id = "RED";
  red.page = "<html><body style=\"margin:0;background:#ff0000;height:100vh\"></body></html>";
  central.Publish(red);
  ASSERT_TRUE(central.Start());

  // The terminal with its window: the prepared working directory of a test terminal.
  test::TempDir work;
  test::MakeDirs(work / "ProgramLists");
  test::WriteFile(work / "config.ini",
                  "[Server]\r\nIP=127.0.0.1\r\nPort=" + std::to_string(central.port()) +
                      "\r\n[Terminal]\r\nShutdownCommand=touch shutdown.called"
                      "\r\nRebootCommand=touch reboot.called\r\n");
  CreateStoryTable(work / "play_control_info.db", "play_control_info");
  const int port = test::FreeLoopbackPort();
  test::ChildProcess terminal;
  ASSERT_TRUE(terminal.Start(
      {test::BinPath("tavrel"), "--workdir", work.path(), "--command-port", std::to_string(port)},
      work.path()));
  ASSERT_TRUE(test::WaitForPort(port, 20s)) << terminal.Output();

  const std::string added =
      test::HttpExchange(port, test::PostRequest(test::PlayControlDocument("RED", 9)));
  ASSERT_EQ(added.rfind(reply::OkHeader(), 0), 0u) << added;

  // The page paints shortly after the navigation.
  bool red_seen = false;
  std::string last;
  test::DecodedJpeg jpeg;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!red_seen && std::chrono::steady_clock::now() < until) {
    const std::string reply = test::HttpExchange(port, "GET /snapshot.do HTTP/1.1\r\n\r\n");
    const size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos && test::DecodeJpeg(reply.substr(end + 4), &jpeg)) {
      const uint32_t centre = jpeg.RgbAt(jpeg.width / 2, jpeg.height / 2);
      red_seen = IsRed(centre);
      last = std::to_string(jpeg.width) + "x" + std::to_string(jpeg.height) + " centre " +
             std::to_string(centre);
    } else {
      last = reply.substr(0, 80);
    }
    if (!red_seen) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(red_seen) << last << "\n" << terminal.Output();
  // The page fills the screen: no border, no scroll bar, no panel at any edge.
  const int w = jpeg.width, h = jpeg.height;
  const std::pair<int, int> points[] = {{2, 2},     {w - 3, 2},     {2, h - 3}, {w - 3, h - 3},
                                        {w / 2, 2}, {w / 2, h - 3}, {2, h / 2}, {w - 3, h / 2}};
  for (const auto& [x, y] : points) {
    EXPECT_TRUE(IsRed(jpeg.RgbAt(x, y))) << "at " << x << "," << y << ": " << jpeg.RgbAt(x, y);
  }
}

}  // namespace
}  // namespace tavrel
