// The status log's sink for standard output: every line converted to UTF-8, so that a
// service manager's journal (or the terminal a developer runs it in) shows the trail.
// Registered at start-up.
//
// Append only queues the entry: a writer thread of the sink converts and writes what has
// queued, many entries in one write when they come quickly, so that a busy command port
// never waits on the conversion or on the journal. The order of lines is kept. When more
// than kMaxPendingBytes wait (standard output is stuck), Append waits for the writer
// rather than drop lines. FlushLog() (the sink's Flush) returns once every line appended
// before it is written; the terminal calls it before it ends. A crash loses at most the
// lines still queued.
#ifndef TAVREL_APP_STDOUT_LOG_SINK_H_
#define TAVREL_APP_STDOUT_LOG_SINK_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status_log.h"

namespace tavrel {

// Writes every line to `out` (standard output unless a test names another stream),
// converted to UTF-8, one line per text line. Thread-safe.
class StdoutLogSink final : public LogSink {
 public:
  explicit StdoutLogSink(std::FILE* out = stdout);
  // Writes what is queued, then ends the writer.
  ~StdoutLogSink() override;
  StdoutLogSink(const StdoutLogSink&) = delete;
  StdoutLogSink& operator=(const StdoutLogSink&) = delete;

  void Append(const std::vector<std::string>& gbkLines) override;
  void Flush() override;

  static constexpr size_t kMaxPendingBytes = 1 << 20;

 private:
  void WriterLoop();
  // Converts and writes one batch (the writer thread only).
  void WriteBatch(const std::vector<std::string>& gbkLines);

  std::FILE* const out_;
  std::mutex mu_;
  std::condition_variable work_;      // the writer waits here for lines or the end
  std::condition_variable done_;      // Flush and a full queue wait here for the writer
  std::vector<std::string> pending_;  // guarded by mu_
  size_t pendingBytes_ = 0;           // guarded by mu_
  uint64_t appended_ = 0;             // guarded by mu_: lines queued so far
  uint64_t written_ = 0;              // guarded by mu_: lines written so far
  bool writerWaiting_ = false;        // guarded by mu_
  bool stopping_ = false;             // guarded by mu_
  std::thread writer_;
};

}  // namespace tavrel

#endif  // TAVREL_APP_STDOUT_LOG_SINK_H_
