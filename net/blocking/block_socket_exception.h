// CBlockSocketException: the one failure type of the command server's blocking socket
// layer. It carries the operation text (GBK) and the socket error number of the failing
// thread at the moment it was made (the layer's own thread-local last socket error,
// 0 when no socket call of this thread has failed).
//
// Thrown by value and caught by reference (std::exception is the base, so a thread's
// catch-all boundary sees it too). Immutable; may be copied between threads.
#ifndef TAVREL_NET_BLOCKING_BLOCK_SOCKET_EXCEPTION_H_
#define TAVREL_NET_BLOCKING_BLOCK_SOCKET_EXCEPTION_H_

#include <cstddef>
#include <exception>
#include <string>

namespace tavrel {

class CBlockSocketException : public std::exception {
 public:
  // `operationText` is one of the GBK operation texts of block_socket_texts.h.
  CBlockSocketException(std::string operationText, int errorNumber)
      : message_(std::move(operationText)), error_(errorNumber) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  int ErrorNumber() const { return error_; }

  // Formats "<text>   错误号：#<n>" (three blanks) when the error number is not 0 and
  // "<text> 错误" (one blank) when it is 0, in GBK, into a 200-byte working buffer, then
  // copies at most capacity - 1 bytes into `buffer` and terminates it. Always true.
  // Precondition: buffer != nullptr && capacity >= 1.
  bool GetErrorMessage(char* buffer, size_t capacity) const;

  // The same text as a string (the whole formatted message).
  std::string FormattedMessage() const;

 private:
  std::string message_;
  int error_;
};

}  // namespace tavrel

#endif  // TAVREL_NET_BLOCKING_BLOCK_SOCKET_EXCEPTION_H_
