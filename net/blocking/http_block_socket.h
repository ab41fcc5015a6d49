// CHttpBlockSocket: a CBlockSocket with a 5000-byte read buffer that hands out one HTTP
// header line at a time. The bytes behind the last line handed out stay, in order, at the
// front of the read buffer: the command server reads a request body from there.
//
// Called by server/. Thread-safety: one thread at a time.
#ifndef TAVREL_NET_BLOCKING_HTTP_BLOCK_SOCKET_H_
#define TAVREL_NET_BLOCKING_HTTP_BLOCK_SOCKET_H_

#include <array>

#include "net/blocking/block_socket.h"
#include "net/blocking/block_socket_exception.h"

namespace tavrel {

// Size of the per-connection read buffer; a header line must end within it.
inline constexpr int kHttpReadBufferSize = 5000;

class CHttpBlockSocket : public CBlockSocket {
 public:
  CHttpBlockSocket() = default;

  // Returns the next line of the stream, through its line feed (and the carriage return
  // before it, if one was sent), NUL-terminated in `line`; the result is its length.
  // A line that does not fit is cut to size - 1 bytes; the rest of it, through its line
  // feed, is dropped, so the next call starts at the next line.
  // Throws "获取头部信息(ReadHeaderLine)" when the connection gives no more bytes before
  // a line feed (peer closed, or a line that has not ended within the whole read
  // buffer), and the exceptions of Receive (time-out, failure).
  // Precondition: line != nullptr && size >= 1.
  int ReadHttpHeaderLine(char* line, int size, int seconds);
  // As ReadHttpHeaderLine, but where that throws "获取头部信息(ReadHeaderLine)" this
  // returns -1 (HeaderLineFailure() is then the failure): a peer that connects and closes
  // without a word is common enough that its end should cost no unwinding.
  int ReadHttpHeaderLineOrEnd(char* line, int size, int seconds);
  // The failure ReadHttpHeaderLine throws when the connection gives no more bytes before
  // a line feed, with this thread's last socket error.
  static CBlockSocketException HeaderLineFailure();

  // The bytes received and not handed out as lines: ReadBuffer()[0, BufferedCount()).
  const char* ReadBuffer() const { return buffer_.data(); }
  int BufferedCount() const { return buffered_; }
  // Drops the first `count` buffered bytes (a reader that took them). 0 <= count <= buffered.
  void ConsumeBuffered(int count);

 private:
  // In the object (its owner keeps it on the stack): no allocation per connection.
  std::array<char, kHttpReadBufferSize> buffer_;
  int buffered_ = 0;
};

}  // namespace tavrel

#endif  // TAVREL_NET_BLOCKING_HTTP_BLOCK_SOCKET_H_
