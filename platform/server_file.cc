// ServedFile over the regular-file open and read(2).
#include "platform/server_file.h"

#include <errno.h>
#include <unistd.h>

#include <cassert>

namespace tavrel {

ServedFile::OpenResult ServedFile::Open(const std::string& path) {
  assert(!file_.is_open());
  FileFacts facts;
  switch (OpenFileForReading(path, Links::kFollow, &file_, &facts)) {
    case 0:
      mtime_ = facts.modified;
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

}  // namespace tavrel
