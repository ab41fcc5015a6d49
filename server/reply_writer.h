// Writing a reply on the command port: every byte of it, each send waiting at most the
// reply time-out (kWriteTimeoutSeconds).
//
// Called on connection threads by the request handling and the story commands.
#ifndef TAVREL_SERVER_REPLY_WRITER_H_
#define TAVREL_SERVER_REPLY_WRITER_H_

#include <string_view>

#include "net/blocking/block_socket.h"

namespace tavrel {

// Sends `bytes` on `connection`. Throws CBlockSocketException when a send fails or times
// out. Precondition: `bytes` is shorter than 2 GiB.
void WriteReply(CBlockSocket& connection, std::string_view bytes);

}  // namespace tavrel

#endif  // TAVREL_SERVER_REPLY_WRITER_H_
