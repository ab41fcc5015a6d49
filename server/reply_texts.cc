// Reply texts of the command server.
#include "server/reply_texts.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/codepage.h"

namespace tavrel::reply {

const std::string& OkHeader() {
  // Each fixed text is a function-local static, built once on first call (thread-safely, as C++
  // guarantees) and handed out by reference.
  static const std::string s = "HTTP/1.1 200 OK\r\n\r\n";
  return s;
}

const std::string& NotFound() {
  static const std::string s = "HTTP/1.1 404 not found \r\n\r\n";
  return s;
}

const std::string& ErrorHeader() {
  static const std::string s = "HTTP Error!\r\n\r\n";
  return s;
}

const std::string& BadRequest() {
  // The GBK conversion happens once, on the first call, not per reply.
  static const std::string s = Gbk("请求错误\n");
  return s;
}

const std::string& WelcomePage() {
  // The second paragraph holds one ideographic space (U+3000).
  static const std::string s = Gbk(
      "<html>\r\n<head>\r\n<title></title>\r\n</head>\r\n<body>\r\n"
      "<p align=\"center\">欢迎使用信息发布系统</p>\r\n<p>\u3000</p>\r\n</body></html>\r\n\r\n");
  return s;
}

const std::string& RestartText() {
  static const std::string s = "Restart... \r\n\r\n";
  return s;
}

const std::string& ShutdownText() {
  static const std::string s = "Shutdown... \r\n\r\n";
  return s;
}

std::string FormatDateLine(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  char buf[64] = {};
  // When localtime_r fails, buf stays all zero, so the result is the empty string.
  if (localtime_r(&tt, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S\r\n", &tm);
  return buf;
}

std::string FormatHttpDate(int64_t t) {
  // Day and month names come from these tables, not strftime's %a and %b, so the locale cannot
  // change them.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  if (!gmtime_r(&tt, &tm)) return "";
  char buf[64];
  // The modulo keeps each index inside its table; for example, t = 0 gives "Thu, 01 Jan 1970
  // 00:00:00 GMT".
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace tavrel::reply

namespace tavrel {

// Only the time and the address are stored; every text is made later, when a command asks for it.
ConnectionTexts ConnectionTexts::Compose(int64_t now, const std::string& localAddress) {
  ConnectionTexts t;
  t.localAddress = localAddress;
  t.at = now;
  return t;
}

std::string ConnectionTexts::DateLine() const {
  // Each connection thread has its own TimeText, so no state is shared between threads here.
  thread_local TimeText dateLine;
  return dateLine.Of(at, reply::FormatDateLine);
}

std::string ConnectionTexts::GmtDate() const {
  thread_local TimeText gmtDate;
  return gmtDate.Of(at, reply::FormatHttpDate);
}

std::string ConnectionTexts::ClearSuccess() const {
  // The local address is appended as it is; the rest of the text is ASCII.
  return localAddress + ": Clear " + "Database Success! \r\n\r\n";
}

std::string ConnectionTexts::ClearFailure() const {
  return localAddress + ": Clear " + "Database Failure! \r\n\r\n";
}

namespace {

// "添加节目到" + the local address + `gbkOutcome`.
std::string AddText(const std::string& localAddress, const std::string& gbkOutcome) {
  // The prefix is converted once; the local address is appended without conversion.
  static const std::string kPrefix = Gbk("添加节目到");
  return kPrefix + localAddress + gbkOutcome;
}

}  // namespace

std::string ConnectionTexts::AddSuccess() const {
  // The GBK outcome word is converted once, on the first call, and reused.
  static const std::string kSuccess = Gbk("成功");
  return AddText(localAddress, kSuccess);
}

std::string ConnectionTexts::AddFailure() const {
  static const std::string kFailure = Gbk("失败");
  return AddText(localAddress, kFailure);
}

}  // namespace tavrel
