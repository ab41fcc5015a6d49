// The window's status-log sink: lines from any thread reach the consumer on the main
// loop, whole and in order; nothing is lost before a consumer is set or while the loop
// does not run.
#include "app/window/window_log_sink.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/status_log.h"

namespace tavrel {
namespace {

void RunPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(WindowLogSink, LinesWaitForTheMainLoopAndArriveInOrder) {
  auto sink = std::make_shared<WindowLogSink>();
  std::vector<std::string> shown;
  sink->SetConsumer([&](const std::vector<std::string>& lines) {
    shown.insert(shown.end(), lines.begin(), lines.end());
  });
  sink->Append({Gbk("HTTP服务器开始工作！")});
  sink->Append({"a", "b"});
  EXPECT_TRUE(shown.empty()) << "Append never calls the window itself";
  EXPECT_EQ(sink->QueuedLines(), 3u);
  RunPending();
  EXPECT_EQ(shown, (std::vector<std::string>{Gbk("HTTP服务器开始工作！"), "a", "b"}));
  EXPECT_EQ(sink->QueuedLines(), 0u);
}

TEST(WindowLogSink, LinesBeforeTheConsumerAreKept) {
  auto sink = std::make_shared<WindowLogSink>();
  sink->Append({"early"});
  RunPending();  // the drain finds no consumer
  EXPECT_EQ(sink->QueuedLines(), 1u);
  std::vector<std::string> shown;
  sink->SetConsumer([&](const std::vector<std::string>& lines) {
    shown.insert(shown.end(), lines.begin(), lines.end());
  });
  EXPECT_EQ(shown, std::vector<std::string>{"early"});
  sink->Append({"late"});
  RunPending();
  EXPECT_EQ(shown, (std::vector<std::string>{"early", "late"}));
}

TEST(WindowLogSink, EntriesFromManyThreadsStayWhole) {
  auto sink = std::make_shared<WindowLogSink>();
  AddLogSink(sink);
  std::vector<std::string> shown;
  sink->SetConsumer([&](const std::vector<std::string>& lines) {
    shown.insert(shown.end(), lines.begin(), lines.end());
  });
  constexpr int kThreads = 4, kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) LogRequest(t, "127.0.0.1", i, "GET / HTTP/1.1\r\n");
    });
  }
  // The main loop drains while the threads log.
  for (auto& th : threads) {
    while (th.joinable()) {
      RunPending();
      th.join();
    }
  }
  RunPending();
  RemoveLogSink(sink);
  ASSERT_EQ(shown.size(), static_cast<size_t>(kThreads * kEntries * 4));
  for (size_t i = 0; i < shown.size(); i += 4) {
    EXPECT_EQ(shown[i].rfind(Gbk("服务器连接 # "), 0), 0u) << i;
    EXPECT_EQ(shown[i + 3], Gbk("     请求：GET / HTTP/1.1\r\n")) << i;
  }
}

TEST(WindowLogSink, ASinkGoneBeforeItsDrainIsNoFault) {
  bool consumed = false;
  std::weak_ptr<WindowLogSink> weak;
  {
    auto sink = std::make_shared<WindowLogSink>();
    sink->SetConsumer([&](const std::vector<std::string>&) { consumed = true; });
    sink->Append({"dropped"});
    weak = sink;
  }
  // The queued drain holds no strong reference: the sink goes with its last owner.
  EXPECT_TRUE(weak.expired());
  RunPending();  // the queued drain finds the sink gone and hands nothing over
  EXPECT_FALSE(consumed);
}

}  // namespace
}  // namespace tavrel
