// The standard-output sink of the status log.
#include "app/stdout_log_sink.h"

#include "platform/codepage.h"

namespace tavrel {

void StdoutLogSink::Append(const std::vector<std::string>& gbkLines) {
  std::string& text = text_;  // its buffer stays from entry to entry
  text.clear();
  for (const auto& l : gbkLines) {
    const size_t start = text.size();
    AppendGbkToUtf8Cached(l, &text);  // the labels repeat from entry to entry
    // A request text keeps its own CR LF; standard output gets one line per line.
    while (text.size() > start && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    text.push_back('\n');
  }
  // The whole entry in one write.
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace tavrel
