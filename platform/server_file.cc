// ServedFile over open/fstat/read.
#include "platform/server_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

namespace tavrel {

ServedFile::~ServedFile() {
  if (fd_ >= 0) close(fd_);
}

ServedFile::OpenResult ServedFile::Open(const std::string& path) {
  assert(fd_ < 0);
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? OpenResult::kDeniedOrDirectory : OpenResult::kNotFound;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    close(fd);
    return dir ? OpenResult::kDeniedOrDirectory : OpenResult::kNotFound;
  }
  fd_ = fd;
  mtime_ = static_cast<int64_t>(st.st_mtime);
  return OpenResult::kOpened;
}

long ServedFile::Read(char* buffer, size_t size) {
  assert(fd_ >= 0);
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::string ResolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return "";
  return buf;
}

}  // namespace tavrel
