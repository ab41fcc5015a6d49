// The status log's sink for standard output: every line converted to UTF-8, so that a
// service manager's journal (or the terminal a developer runs it in) shows the trail.
// Registered at start-up; called under the log's mutex (platform/status_log.h), so an
// entry is written (one write, flushed) before the call that logged it goes on.
#ifndef TAVREL_APP_STDOUT_LOG_SINK_H_
#define TAVREL_APP_STDOUT_LOG_SINK_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/status_log.h"

namespace tavrel {

// Writes every line to `out` (standard output unless a test names another stream),
// converted to UTF-8, one line per text line.
class StdoutLogSink final : public LogSink {
 public:
  explicit StdoutLogSink(std::FILE* out = stdout) : out_(out) {}
  void Append(const std::vector<std::string>& gbkLines) override;

 private:
  std::FILE* const out_;
  std::string text_;  // the entry being written (Append runs under the log's mutex)
};

}  // namespace tavrel

#endif  // TAVREL_APP_STDOUT_LOG_SINK_H_
