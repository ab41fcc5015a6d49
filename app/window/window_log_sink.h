// The window's status-log sink: the status list of the service panel is fed through it.
//
// Append (called by the status log, from any thread, under the log's mutex) only queues
// the entry's GBK lines and, when no drain is pending, queues one drain on the GTK main
// loop; it never waits for the window. The drain hands every queued line, in order, to the
// consumer the window set. Lines that arrive before a consumer is set (or before the loop
// runs) wait in the queue. Called by the status log (platform/status_log.h); the window owns it.
#ifndef TAVREL_APP_WINDOW_WINDOW_LOG_SINK_H_
#define TAVREL_APP_WINDOW_WINDOW_LOG_SINK_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status_log.h"

namespace tavrel {

class WindowLogSink final : public LogSink, public std::enable_shared_from_this<WindowLogSink> {
 public:
  // Receives GBK lines on the GTK thread, in the order they were logged.
  using Consumer = std::function<void(const std::vector<std::string>& gbkLines)>;

  // Create through std::make_shared: the drain holds a weak reference to the sink.
  WindowLogSink() = default;

  // GTK thread. Sets (or, with an empty function, clears) the consumer and drains what
  // is queued already.
  void SetConsumer(Consumer consumer);

  // Any thread. Queues the lines and schedules a drain.
  void Append(const std::vector<std::string>& gbkLines) override;

  // GTK thread. Hands every queued line to the consumer; without a consumer the lines
  // stay queued. Returns the number of lines handed over.
  size_t Drain();

  // Lines waiting (tests).
  size_t QueuedLines() const;

 private:
  void ScheduleDrain();  // with mu_ held

  mutable std::mutex mu_;
  std::vector<std::string> queue_;  // guarded by mu_
  bool drainPending_ = false;       // guarded by mu_
  Consumer consumer_;               // GTK thread only
};

}  // namespace tavrel

#endif  // TAVREL_APP_WINDOW_WINDOW_LOG_SINK_H_
