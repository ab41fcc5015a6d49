// The window's status-log sink: a queue drained on the GTK main loop.
#include "app/window/window_log_sink.h"

#include <utility>

#include "app/window/main_loop_queue.h"

namespace tavrel {

void WindowLogSink::SetConsumer(Consumer consumer) {
  consumer_ = std::move(consumer);
  Drain();
}

void WindowLogSink::Append(const std::vector<std::string>& gbkLines) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.insert(queue_.end(), gbkLines.begin(), gbkLines.end());
  ScheduleDrain();
}

void WindowLogSink::ScheduleDrain() {
  if (drainPending_) return;
  drainPending_ = true;
  std::weak_ptr<WindowLogSink> weak = weak_from_this();
  RunOnMainLoop([weak] {
    if (auto sink = weak.lock()) sink->Drain();
  });
}

size_t WindowLogSink::Drain() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mu_);
    drainPending_ = false;
    if (!consumer_ || queue_.empty()) return 0;
    lines.swap(queue_);
  }
  // The consumer runs without the sink's mutex: it may log, which appends here again.
  consumer_(lines);
  return lines.size();
}

size_t WindowLogSink::QueuedLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

}  // namespace tavrel
