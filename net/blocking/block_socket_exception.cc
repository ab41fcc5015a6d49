// Message formatting of CBlockSocketException.
#include "net/blocking/block_socket_exception.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace tavrel {

std::string CBlockSocketException::FormattedMessage() const {
  static const std::string kErrorNo = Gbk("   错误号：#");
  static const std::string kError = Gbk(" 错误");
  std::string s = message_;
  if (error_ != 0) {
    s += kErrorNo + std::to_string(error_);
  } else {
    s += kError;
  }
  if (s.size() > 199) s.resize(199);  // the 200-byte working buffer
  return s;
}

bool CBlockSocketException::GetErrorMessage(char* buffer, size_t capacity) const {
  assert(buffer != nullptr && capacity >= 1);
  std::string s = FormattedMessage();
  size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace tavrel
