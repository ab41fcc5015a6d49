// The standard-output sink of the status log.
#include "app/stdout_log_sink.h"

#include <cstdio>

#include "platform/codepage.h"

namespace tavrel {

void StdoutLogSink::Append(const std::vector<std::string>& gbkLines) {
  for (const auto& l : gbkLines) {
    std::string u = GbkToUtf8(l);
    // A request text keeps its own CR LF; standard output gets one line per line.
    while (!u.empty() && (u.back() == '\n' || u.back() == '\r')) u.pop_back();
    u.push_back('\n');
    std::fwrite(u.data(), 1, u.size(), stdout);
  }
  std::fflush(stdout);
}

}  // namespace tavrel
