// The standard-output sink: lines converted to UTF-8 with one line end each, and entries
// from many threads arriving whole and in each thread's order.
#include "app/stdout_log_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/status_log.h"

namespace tavrel {
namespace {

// The sink writes into a temporary stream the test reads back.
class StdoutLogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    if (out_) std::fclose(out_);
  }
  std::string Written() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    return text;
  }
  std::FILE* out_ = nullptr;
};

TEST_F(StdoutLogSinkTest, LinesAreConvertedAndEndedOnce) {
  StdoutLogSink sink(out_);
  // A request text keeps its CR LF, an error entry starts with an empty line.
  sink.Append({Gbk("服务器连接 # 1 "), "     " + Gbk("请求：") + "GET / HTTP/1.1\r\n"});
  sink.Append({"", Gbk("WINSOCK错误")});
  EXPECT_EQ(Written(), "服务器连接 # 1 \n     请求：GET / HTTP/1.1\n\nWINSOCK错误\n");
}

TEST_F(StdoutLogSinkTest, EntriesOfManyThreadsArriveWholeAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 2000;
  auto sink = std::make_shared<StdoutLogSink>(out_);
  // Through the log itself, as the terminal's threads write.
  AddLogSink(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) {
        LogRequest(i, "127.0.0." + std::to_string(t), 1000 + t, "GET /" + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  FlushLog();
  RemoveLogSink(sink);

  std::istringstream lines(Written());
  std::vector<int> next(kThreads, 0);
  std::string first;
  int entries = 0;
  while (std::getline(lines, first)) {
    // An entry is four lines: the counter, the peer, the time and the request.
    std::string peer, time, request;
    ASSERT_TRUE(std::getline(lines, peer) && std::getline(lines, time) &&
                std::getline(lines, request))
        << "an entry was cut after: " << first;
    const size_t at = peer.find("127.0.0.");
    ASSERT_NE(at, std::string::npos) << peer;
    const int t = std::stoi(peer.substr(at + 8));
    ASSERT_TRUE(t >= 0 && t < kThreads) << peer;
    EXPECT_EQ(first, "服务器连接 # " + std::to_string(next[t]) + " ");
    EXPECT_EQ(request, "     请求：GET /" + std::to_string(next[t]));
    ++next[t];
    ++entries;
  }
  EXPECT_EQ(entries, kThreads * kEntries);
}

}  // namespace
}  // namespace tavrel
