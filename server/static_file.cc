// Static files: path rules, the default document, the Last-Modified line.
#include "server/static_file.h"

#include "platform/codepage.h"
#include "platform/resolved_path.h"
#include "platform/server_file.h"
#include "server/reply_texts.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"

namespace tavrel {

bool IsSafeRelativePath(std::string_view relativePath) {
  size_t start = 0;
  for (;;) {
    size_t end = relativePath.find('/', start);
    std::string_view seg = relativePath.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void ServeStaticFile(CBlockSocket& connection, const std::string& gbkPath,
                     const std::string& webRoot, const std::string& defaultDocument) {
  std::string relative = gbkPath;
  if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  if (!IsSafeRelativePath(relative)) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  // Requests carry GBK; file names are UTF-8.
  std::string fsRelative = GbkToUtf8(relative);
  std::string fullPath = webRoot + fsRelative;
  ServedFile file;
  ServedFile::OpenResult r = file.Open(fullPath);
  if (r == ServedFile::OpenResult::kDeniedOrDirectory) {
    // A directory serves its default document. Every non-empty relative path gets the
    // separator it lacks (a one-letter directory too).
    if (!fsRelative.empty() && fsRelative.back() != '/') fsRelative += '/';
    fsRelative += defaultDocument;
    fullPath = webRoot + fsRelative;
    r = file.Open(fullPath);
  }
  if (r != ServedFile::OpenResult::kOpened ||
      !IsBelow(ResolvedPath(fullPath), ResolvedPath(webRoot))) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  WriteReply(connection, reply::OkHeader() + "Last-Modified: " +
                             reply::FormatHttpDate(file.ModifiedTime()) + "\r\n\r\n");
  char chunk[kFileChunkSize];
  for (;;) {
    long n = file.Read(chunk, sizeof chunk);
    if (n <= 0) break;  // the end, or a read failure: the reply ends where the file did
    WriteReply(connection, std::string_view(chunk, static_cast<size_t>(n)));
  }
}

}  // namespace tavrel
