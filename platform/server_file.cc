// ServedFile over the regular-file open and read(2).
#include "platform/server_file.h"

#include <errno.h>
#include <unistd.h>

#include <cassert>
#include <string>

#include "platform/resolved_path.h"

namespace tavrel {

ServedFile::OpenResult ServedFile::Open(const std::string& path) {
  assert(!file_.is_open());
  FileFacts facts;
  switch (OpenFileForReading(path, Links::kFollow, &file_, &facts)) {
    case 0:
      mtime_ = facts.modified;
      size_ = facts.size;
      return OpenResult::kOpened;
    case EACCES:
    case EISDIR:
      return OpenResult::kDeniedOrDirectory;
    default:
      return OpenResult::kNotFound;
  }
}

long ServedFile::Read(char* buffer, size_t size) {
  assert(file_.is_open());
  for (;;) {
    ssize_t n = read(file_.get(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::string ServedFile::Resolved(const std::string& openedPath) const {
  assert(file_.is_open());
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(file_.get());
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n > 0 && n < static_cast<ssize_t>(sizeof target) && target[0] == '/')
    return std::string(target, static_cast<size_t>(n));
  return ResolvedPath(openedPath);
}

}  // namespace tavrel
