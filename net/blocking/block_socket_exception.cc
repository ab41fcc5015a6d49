// Message formatting of CBlockSocketException.
#include "net/blocking/block_socket_exception.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/status_log.h"

namespace tavrel {

// Hands message_ and error_ to SocketErrorText; GetErrorMessage copies from this result.
std::string CBlockSocketException::FormattedMessage() const {
  return SocketErrorText(message_, error_);
}

bool CBlockSocketException::GetErrorMessage(char* buffer, size_t capacity) const {
  assert(buffer != nullptr && capacity >= 1);
  std::string s = FormattedMessage();
  // Copies at most capacity - 1 bytes so the terminator fits, e.g. a 30-byte message into capacity
  // 16 copies 15 bytes and puts NUL at buffer[15].
  size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace tavrel
