// The status log's sink for standard output: every line converted to UTF-8, so that a
// service manager's journal (or the terminal a developer runs it in) shows the trail.
// Registered at start-up; called under the log's mutex (platform/status_log.h).
#ifndef TAVREL_APP_STDOUT_LOG_SINK_H_
#define TAVREL_APP_STDOUT_LOG_SINK_H_

#include <string>
#include <vector>

#include "platform/status_log.h"

namespace tavrel {

// Writes every line to standard output, converted to UTF-8, one line per text line.
class StdoutLogSink final : public LogSink {
 public:
  void Append(const std::vector<std::string>& gbkLines) override;
};

}  // namespace tavrel

#endif  // TAVREL_APP_STDOUT_LOG_SINK_H_
