// Status-log entries and their sinks.
#include "app/status_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "net/blocking/block_socket_exception.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace tavrel {
namespace {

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
  time_t now = static_cast<time_t>(GetClock().Now());
  std::tm tm{};
  char buf[64] = {};
  if (gmtime_r(&now, &tm)) std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S GMT", &tm);
  return buf;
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

void LogSocketError(const std::string& gbkPrefix, const CBlockSocketException& e) {
  static const std::string kWinsock = Gbk("WINSOCK错误");
  static const std::string kInfo = Gbk("     错误信息：");
  static const std::string kTime = Gbk("     时间：");
  char msg[49];
  e.GetErrorMessage(msg, sizeof msg);
  Emit({"", kWinsock, "     " + gbkPrefix, kInfo + msg, kTime + LogTimeStamp()});
}

}  // namespace tavrel
