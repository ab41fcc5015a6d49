// Status-log entries, the registry of sinks and the memory sink.
#include "platform/status_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/codepage.h"

namespace tavrel {
namespace {

// The longest socket failure text, and the longest one an error entry shows.
constexpr size_t kSocketErrorTextMax = 199;
constexpr size_t kLoggedSocketErrorMax = 48;

std::mutex& LogMutex() {
  static std::mutex* mu = new std::mutex();  // never destroyed: logging outlives main
  return *mu;
}

// Guarded by LogMutex().
std::vector<std::shared_ptr<LogSink>>& Sinks() {
  static auto* sinks = new std::vector<std::shared_ptr<LogSink>>();
  return *sinks;
}

void Emit(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(LogMutex());
  for (const auto& s : Sinks()) s->Append(lines);
}

}  // namespace

void MemoryLogSink::Append(const std::vector<std::string>& gbkLines) {
  lines_.insert(lines_.end(), gbkLines.begin(), gbkLines.end());
}

std::vector<std::string> MemoryLogSink::Lines() const {
  std::lock_guard<std::mutex> lock(LogMutex());
  return lines_;
}

void AddLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Sinks().push_back(std::move(sink));
}

void RemoveLogSink(const std::shared_ptr<LogSink>& sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  auto& v = Sinks();
  v.erase(std::remove(v.begin(), v.end(), sink), v.end());
}

void FlushLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fflush(stdout);
}

std::string LogTimeStamp() {
  thread_local TimeText stamp;
  return stamp.Of(GetClock().Now(), [](int64_t t) {
    const time_t now = static_cast<time_t>(t);
    std::tm tm{};
    char buf[64] = {};
    if (gmtime_r(&now, &tm)) std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S GMT", &tm);
    return std::string(buf);
  });
}

void LogLine(const std::string& gbkText) {
  Emit({gbkText});
}

void LogRequest(int counter, const std::string& peerIp, int peerPort,
                const std::string& requestText) {
  static const std::string kConn = Gbk("服务器连接 # ");
  static const std::string kIp = Gbk("     IP地址：");
  static const std::string kPort = Gbk(" 端口：");
  static const std::string kTime = Gbk("     时间：");
  static const std::string kReq = Gbk("     请求：");
  Emit({kConn + std::to_string(counter) + " ", kIp + peerIp + kPort + std::to_string(peerPort),
        kTime + LogTimeStamp(), kReq + requestText});
}

std::string SocketErrorText(const std::string& gbkOperation, int errorNumber) {
  static const std::string kErrorNo = Gbk("   错误号：#");
  static const std::string kError = Gbk(" 错误");
  std::string s = gbkOperation;
  if (errorNumber != 0) {
    s += kErrorNo + std::to_string(errorNumber);
  } else {
    s += kError;
  }
  if (s.size() > kSocketErrorTextMax) s.resize(kSocketErrorTextMax);
  return s;
}

void LogSocketError(const std::string& gbkPrefix, const std::string& gbkOperation,
                    int errorNumber) {
  static const std::string kWinsock = Gbk("WINSOCK错误");
  static const std::string kInfo = Gbk("     错误信息：");
  static const std::string kTime = Gbk("     时间：");
  std::string message = SocketErrorText(gbkOperation, errorNumber);
  if (message.size() > kLoggedSocketErrorMax) message.resize(kLoggedSocketErrorMax);
  Emit({"", kWinsock, "     " + gbkPrefix, kInfo + message, kTime + LogTimeStamp()});
}

}  // namespace tavrel
