// The command server's reply texts: the fixed ones (exact bytes, Chinese texts in GBK)
// and the per-connection ones, which a connection thread composes when it starts, while
// it still waits for its connection (so their date and time are those of the thread's
// start, and the local address is the cached one, never a fresh lookup).
//
// Called by the request handling and the story commands. Thread-safe (the fixed texts
// are built once; ConnectionTexts is a value).
#ifndef TAVREL_SERVER_REPLY_TEXTS_H_
#define TAVREL_SERVER_REPLY_TEXTS_H_

#include <cstdint>
#include <string>

namespace tavrel::reply {

// "HTTP/1.1 200 OK\r\n\r\n"
const std::string& OkHeader();
// "HTTP/1.1 404 not found \r\n\r\n": the blank before CR LF stays, central servers match
// the line as it is.
const std::string& NotFound();
// "HTTP Error!\r\n\r\n"
const std::string& ErrorHeader();
// "请求错误\n" (GBK)
const std::string& BadRequest();
// The welcome page (GBK, 123 bytes).
const std::string& WelcomePage();
// "Restart... \r\n\r\n" and "Shutdown... \r\n\r\n"
const std::string& RestartText();
const std::string& ShutdownText();

// `t` as local "%Y-%m-%d %H:%M:%S\r\n".
std::string FormatDateLine(int64_t t);
// `t` in GMT as an HTTP date, "%a, %d %b %Y %H:%M:%S GMT", always with English names.
std::string FormatHttpDate(int64_t t);

}  // namespace tavrel::reply

namespace tavrel {

// The texts a connection thread composes at its start: the time and the local address
// are taken then; the dates and the add and clear texts are made from them when a
// command needs them (most connections never do).
struct ConnectionTexts {
  std::string localAddress;  // the cached local address of the thread's start
  int64_t at = 0;            // the start, seconds since 1970

  // local date line of the start, "%Y-%m-%d %H:%M:%S\r\n"
  std::string DateLine() const;
  // HTTP date of the start, for the snapshot's Date line
  std::string GmtDate() const;

  // local address + ": Clear Database Success! \r\n\r\n"
  std::string ClearSuccess() const;
  // local address + ": Clear Database Failure! \r\n\r\n"
  std::string ClearFailure() const;
  // "添加节目到" + local address + "成功" (GBK, no line end)
  std::string AddSuccess() const;
  // "添加节目到" + local address + "失败": no row could be stored
  std::string AddFailure() const;

  // Composes them for the time `now` and the local address `localAddress`.
  static ConnectionTexts Compose(int64_t now, const std::string& localAddress);
};

}  // namespace tavrel

#endif  // TAVREL_SERVER_REPLY_TEXTS_H_
