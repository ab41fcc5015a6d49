// The standard-output sink of the status log and its writer thread.
#include "app/stdout_log_sink.h"

#include <chrono>

#include "platform/codepage.h"

namespace tavrel {
namespace {

// A batch this long means a busy log; the writer then pauses kGatherPause before the next.
constexpr size_t kBusyBatchLines = 16;
constexpr auto kGatherPause = std::chrono::milliseconds(1);

}  // namespace

StdoutLogSink::StdoutLogSink(std::FILE* out) : out_(out) {
  writer_ = std::thread([this] { WriterLoop(); });
}

StdoutLogSink::~StdoutLogSink() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  work_.notify_one();
  writer_.join();
}

void StdoutLogSink::Append(const std::vector<std::string>& gbkLines) {
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [&] { return pendingBytes_ < kMaxPendingBytes || stopping_; });
  for (const auto& l : gbkLines) {
    pending_.push_back(l);
    pendingBytes_ += l.size();
  }
  appended_ += gbkLines.size();
  // Only a waiting writer needs the wake-up; a busy one takes the lines with its next batch.
  if (writerWaiting_) {
    writerWaiting_ = false;
    lock.unlock();
    work_.notify_one();
  }
}

void StdoutLogSink::Flush() {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t target = appended_;
  done_.wait(lock, [&] { return written_ >= target; });
}

void StdoutLogSink::WriterLoop() {
  std::vector<std::string> batch;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    while (pending_.empty() && !stopping_) {
      writerWaiting_ = true;
      work_.wait(lock);
    }
    writerWaiting_ = false;
    if (pending_.empty()) return;  // stopping, and everything is written
    batch.swap(pending_);
    pendingBytes_ = 0;
    lock.unlock();
    WriteBatch(batch);
    lock.lock();
    written_ += batch.size();
    const bool busy = batch.size() >= kBusyBatchLines;
    batch.clear();
    done_.notify_all();
    if (busy) {
      // Lines are coming fast: let them gather for a moment, so that each write (and each
      // wake-up of this thread) carries many entries.
      lock.unlock();
      std::this_thread::sleep_for(kGatherPause);
      lock.lock();
    }
  }
}

void StdoutLogSink::WriteBatch(const std::vector<std::string>& gbkLines) {
  std::string text;
  for (const auto& l : gbkLines) {
    std::string u = GbkToUtf8(l);
    // A request text keeps its own CR LF; standard output gets one line per line.
    while (!u.empty() && (u.back() == '\n' || u.back() == '\r')) u.pop_back();
    text += u;
    text.push_back('\n');
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace tavrel
