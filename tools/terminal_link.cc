// The client side of a command exchange, on the download layer's sockets.
#include "tools/terminal_link.h"

#include <cerrno>

#include "download/client_socket.h"
#include "platform/regular_file.h"

namespace tavrel::tools {
namespace {

std::string SocketErrorText(int error) {
  // A timeout gets a short fixed wording; every other code is described by ErrorText.
  return error == ETIMEDOUT ? "timed out" : ErrorText(error);
}

}  // namespace

bool ExchangeWithTerminal(const std::string& host, int port, const std::string& request,
                          int connectTimeoutMs, int replyTimeoutMs, std::string* reply,
                          std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  reply->clear();
  ClientSocket socket(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
  if (!socket.valid()) {
    *error = "cannot create a socket: " + SocketErrorText(SocketLastError());
    return false;
  }
  // The name is looked up here only so that an unknown host gets its own message; ConnectToHost is
  // still given the name.
  if (ResolveHost(host) == kAddressNone) {
    *error = "cannot find the terminal " + host + " (unknown host name)";
    return false;
  }
  if (ConnectToHost(socket.get(), host, port, connectTimeoutMs) != 0) {
    *error =
        "cannot connect to the terminal at " + where + ": " + SocketErrorText(SocketLastError());
    return false;
  }
  int sent =
      SendAll(socket.get(), request.data(), static_cast<int>(request.size()), replyTimeoutMs);
  // A count below the request's size means the request was not all sent, and the exchange fails
  // before any reading.
  if (sent != static_cast<int>(request.size())) {
    *error = "cannot send the request to " + where + ": " + SocketErrorText(SocketLastError());
    return false;
  }
  char buffer[16384];
  for (;;) {
    int n = RecvWithTimeout(socket.get(), buffer, sizeof buffer, replyTimeoutMs);
    if (n > 0) {
      // The size is checked before appending, so the reply never grows past kMaxReplyBytes; a
      // reply of exactly that size is still accepted.
      if (reply->size() + static_cast<size_t>(n) > kMaxReplyBytes) {
        *error = "the reply from " + where + " is larger than " + std::to_string(kMaxReplyBytes) +
                 " bytes";
        return false;
      }
      reply->append(buffer, static_cast<size_t>(n));
      continue;
    }
    // A receive result of zero or less ends the loop, and the error code decides the outcome:
    // ENOTCONN is a success even when the reply is still empty, while a reset is a success only
    // once some bytes have arrived.
    int why = SocketLastError();
    // The terminal closes the connection after its reply; a reset after the reply has
    // arrived ends it the same way.
    if (why == ENOTCONN || (why == ECONNRESET && !reply->empty())) return true;
    // The seconds are truncated, so a 1500 ms timeout reads "1 s" and anything below 1000 ms reads
    // "0 s".
    if (why == ETIMEDOUT) {
      *error = "no complete reply from " + where + " within " +
               std::to_string(replyTimeoutMs / 1000) + " s";
    } else {
      *error = "the connection to " + where + " failed: " + SocketErrorText(why);
    }
    return false;
  }
}

}  // namespace tavrel::tools
