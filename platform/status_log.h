// The status log: the short human-readable trail of the terminal's work (service started
// and stopped, one entry per request, one per socket failure, and the terminal's own
// notices). Lines are GBK texts; each entry (one or several lines) reaches every sink
// whole, and entries never interleave.
//
// Logging never blocks its caller on the window: sinks are called under one mutex and
// must only queue or write (the window's sink queues lines for the main loop; the
// standard-output sink writes UTF-8 lines). Logging works before the main loop runs and
// after it ends. Thread-safe.
//
// Every layer may log: this is the interface and the entry formats; the program's sinks
// (standard output, the window) live in app/ and are registered at start-up.
#ifndef TAVREL_PLATFORM_STATUS_LOG_H_
#define TAVREL_PLATFORM_STATUS_LOG_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Receives whole entries. Called with the log's mutex held: never call back into the log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Append(const std::vector<std::string>& gbkLines) = 0;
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

// One line.
void LogLine(const std::string& gbkText);
// A request entry: "服务器连接 # <counter> ", "     IP地址：<ip> 端口：<port>",
// "     时间：<stamp>", "     请求：<request>" (the request text as received). Every
// entry's <stamp> is GMT now, "%m/%d/%y %H:%M:%S GMT".
void LogRequest(int counter, std::string_view peerIp, int peerPort, std::string_view requestText);
// The text of a socket failure: "<operation>   错误号：#<n>" (three blanks) when the
// error number is not 0, "<operation> 错误" (one blank) when it is, in GBK, cut to 199
// bytes.
std::string SocketErrorText(const std::string& gbkOperation, int errorNumber);

// An error entry: "", "WINSOCK错误", "     <prefix>", "     错误信息：<message>",
// "     时间：<stamp>"; the message is SocketErrorText cut to 48 bytes. Callers pass the
// failed operation's text and error number (a socket exception's Message() and
// ErrorNumber()).
void LogSocketError(const std::string& gbkPrefix, const std::string& gbkOperation, int errorNumber);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_STATUS_LOG_H_
