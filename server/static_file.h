// Static files of the command port: a GET path that names no command is a file under the
// web root. A directory serves its "Default.htm"; the reply is the OK header, a
// Last-Modified line (the first line of the body) and the file's bytes.
//
// A path with a ".." segment, or one that resolves (through symbolic links) outside the
// web root, gets the not-found reply and nothing is read.
//
// Called by request_handler on connection threads. Throws CBlockSocketException when a
// write fails. Thread-safe (no shared state).
#ifndef TAVREL_SERVER_STATIC_FILE_H_
#define TAVREL_SERVER_STATIC_FILE_H_

#include <string>
#include <string_view>

#include "net/blocking/block_socket.h"

namespace tavrel {

// False when the relative path (segments separated by "/") has a ".." segment.
bool IsSafeRelativePath(std::string_view relativePath);

// Serves the request path `gbkPath` (as received, GBK) from `webRoot` (an absolute
// file-system path ending with "/"), with `defaultDocument` for directories. A file of
// more than one chunk runs the connection's wait hook before it is read.
void ServeStaticFile(CBlockSocket& connection, const std::string& gbkPath,
                     const std::string& webRoot, const std::string& defaultDocument);

}  // namespace tavrel

#endif  // TAVREL_SERVER_STATIC_FILE_H_
