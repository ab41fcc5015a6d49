// The status log: the short human-readable trail of the terminal's work (service started
// and stopped, one entry per request, one per socket failure, and the terminal's own
// notices). Lines are GBK texts; each entry (one or several lines) reaches every sink
// whole, and entries never interleave.
//
// Logging never blocks its caller on the window: sinks are called under one mutex and
// must only queue or write (the window's sink queues lines for the main loop; the
// standard-output sink writes UTF-8 lines). Logging works before the main loop runs and
// after it ends. Thread-safe.
#ifndef TAVREL_APP_STATUS_LOG_H_
#define TAVREL_APP_STATUS_LOG_H_

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class CBlockSocketException;

// Receives whole entries. Called with the log's mutex held: never call back into the log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Append(const std::vector<std::string>& gbkLines) = 0;
};

// Writes every line to standard output, converted to UTF-8, one line per text line.
class StdoutLogSink final : public LogSink {
 public:
  void Append(const std::vector<std::string>& gbkLines) override;
};

// Keeps every line (tests).
class MemoryLogSink final : public LogSink {
 public:
  void Append(const std::vector<std::string>& gbkLines) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::vector<std::string> lines_;
};

// Registers a sink (shared ownership; it stays until removed).
void AddLogSink(std::shared_ptr<LogSink> sink);
void RemoveLogSink(const std::shared_ptr<LogSink>& sink);
// Blocks until no sink call is in progress (used before the process ends).
void FlushLog();

// Time stamp of an entry: GMT now, "%m/%d/%y %H:%M:%S GMT".
std::string LogTimeStamp();

// One line.
void LogLine(const std::string& gbkText);
// A request entry: "服务器连接 # <counter> ", "     IP地址：<ip> 端口：<port>",
// "     时间：<stamp>", "     请求：<request>" (the request text as received).
void LogRequest(int counter, const std::string& peerIp, int peerPort,
                const std::string& requestText);
// An error entry: "", "WINSOCK错误", "     <prefix>", "     错误信息：<message>",
// "     时间：<stamp>"; the message is GetErrorMessage with a capacity of 49.
void LogSocketError(const std::string& gbkPrefix, const CBlockSocketException& e);

}  // namespace tavrel

#endif  // TAVREL_APP_STATUS_LOG_H_
