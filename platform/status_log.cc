// Status-log entries, the registry of sinks and the memory sink.
#include "platform/status_log.h"

#include <algorithm>
#include <cassert>
#include <charconv>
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

// An entry's time stamp, GMT now, "%m/%d/%y %H:%M:%S GMT": this thread's, formatted
// once per second.
const std::string& StampNow() {
  thread_local TimeText stamp;
  return stamp.Of(GetClock().Now(), [](int64_t t) {
    const time_t now = static_cast<time_t>(t);
    std::tm tm{};
    char buf[64] = {};
    if (gmtime_r(&now, &tm)) std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S GMT", &tm);
    return std::string(buf);
  });
}

// The lines of an entry of `count` lines, for this thread to fill and emit. Each kind of
// entry keeps its own lines, whose buffers stay from one entry to the next: a request's
// entry allocates nothing once its thread has logged one of the same size. (Sinks copy
// what they keep, and never log, so the lines are free again when Emit returns.)
std::vector<std::string>& EntryLines(size_t count) {
  thread_local std::vector<std::string> four(4);
  thread_local std::vector<std::string> five(5);
  assert(count == 4 || count == 5);
  std::vector<std::string>& lines = count == 4 ? four : five;
  for (std::string& line : lines) line.clear();
  return lines;
}

void AppendNumber(std::string* out, int n) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out->append(buf, r.ptr);
}

// Appends SocketErrorText(gbkOperation, errorNumber) to `out`, cut to `max` bytes.
void AppendSocketErrorText(std::string* out, std::string_view gbkOperation, int errorNumber,
                           size_t max) {
  static const std::string kErrorNo = Gbk("   错误号：#");
  static const std::string kError = Gbk(" 错误");
  const size_t start = out->size();
  out->append(gbkOperation);
  if (errorNumber != 0) {
    *out += kErrorNo;
    AppendNumber(out, errorNumber);
  } else {
    *out += kError;
  }
  if (out->size() - start > max) out->resize(start + max);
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

void LogLine(const std::string& gbkText) {
  Emit({gbkText});
}

void LogRequest(int counter, std::string_view peerIp, int peerPort, std::string_view requestText) {
  static const std::string kConn = Gbk("服务器连接 # ");
  static const std::string kIp = Gbk("     IP地址：");
  static const std::string kPort = Gbk(" 端口：");
  static const std::string kTime = Gbk("     时间：");
  static const std::string kReq = Gbk("     请求：");
  std::vector<std::string>& lines = EntryLines(4);
  lines[0] += kConn;
  AppendNumber(&lines[0], counter);
  lines[0] += ' ';
  ((lines[1] += kIp) += peerIp) += kPort;
  AppendNumber(&lines[1], peerPort);
  (lines[2] += kTime) += StampNow();
  (lines[3] += kReq) += requestText;
  Emit(lines);
}

std::string SocketErrorText(const std::string& gbkOperation, int errorNumber) {
  std::string s;
  AppendSocketErrorText(&s, gbkOperation, errorNumber, kSocketErrorTextMax);
  return s;
}

void LogSocketError(const std::string& gbkPrefix, const std::string& gbkOperation,
                    int errorNumber) {
  static const std::string kWinsock = Gbk("WINSOCK错误");
  static const std::string kInfo = Gbk("     错误信息：");
  static const std::string kTime = Gbk("     时间：");
  std::vector<std::string>& lines = EntryLines(5);
  lines[1] += kWinsock;
  (lines[2] += "     ") += gbkPrefix;
  lines[3] += kInfo;
  // The entry shows the failure text cut shorter than the text itself.
  AppendSocketErrorText(&lines[3], gbkOperation, errorNumber, kLoggedSocketErrorMax);
  (lines[4] += kTime) += StampNow();
  Emit(lines);
}

}  // namespace tavrel
