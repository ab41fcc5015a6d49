// The one write of a reply (see reply_writer.h).
#include "server/reply_writer.h"

#include <cassert>
#include <climits>

#include "server/server_limits.h"

namespace tavrel {

void WriteReply(CBlockSocket& connection, std::string_view bytes) {
  assert(bytes.size() <= INT_MAX);
  connection.Write(bytes.data(), static_cast<int>(bytes.size()), kWriteTimeoutSeconds);
}

}  // namespace tavrel
