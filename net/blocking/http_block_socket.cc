// CHttpBlockSocket: the header-line reader over the read buffer.
#include "net/blocking/http_block_socket.h"

#include <cassert>
#include <cstring>

#include "net/blocking/block_socket_exception.h"
#include "net/blocking/block_socket_texts.h"

namespace tavrel {

int CHttpBlockSocket::ReadHttpHeaderLine(char* line, int size, int seconds) {
  const int length = ReadHttpHeaderLineOrEnd(line, size, seconds);
  if (length < 0) throw HeaderLineFailure();
  return length;
}

CBlockSocketException CHttpBlockSocket::HeaderLineFailure() {
  return CBlockSocketException(socket_text::ReadHeaderLine(), BlockSocketLastError());
}

int CHttpBlockSocket::ReadHttpHeaderLineOrEnd(char* line, int size, int seconds) {
  assert(line != nullptr && size >= 1);
  char* buf = buffer_.data();
  const void* lf = std::memchr(buf, '\n', static_cast<size_t>(buffered_));
  while (lf == nullptr) {
    // A full buffer asks for 0 bytes: the peer's next byte (or its close) ends the call
    // (the "获取头部信息" failure), silence with the receive time-out.
    int n = Receive(buf + buffered_, kHttpReadBufferSize - buffered_, seconds);
    if (n <= 0) return -1;
    lf = std::memchr(buf + buffered_, '\n', static_cast<size_t>(n));
    buffered_ += n;
  }
  const int lineEnd = static_cast<int>(static_cast<const char*>(lf) - buf) + 1;
  const int length = lineEnd < size ? lineEnd : size - 1;
  std::memcpy(line, buf, static_cast<size_t>(length));
  line[length] = '\0';
  ConsumeBuffered(lineEnd);
  return length;
}

void CHttpBlockSocket::ConsumeBuffered(int count) {
  assert(count >= 0 && count <= buffered_);
  std::memmove(buffer_.data(), buffer_.data() + count, static_cast<size_t>(buffered_ - count));
  buffered_ -= count;
}

}  // namespace tavrel
