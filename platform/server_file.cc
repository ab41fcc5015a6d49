// ServedFile over the regular-file open and read(2).
#include "platform/server_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

ServedRoot::ServedRoot(const std::string& directory)
    : dir_(directory.empty() ? -1 : ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

ServedFile::OpenResult ServedFile::OpenBelow(const ServedRoot& root, const std::string& relative) {
  assert(!file_.is_open());
  if (!root.IsOpen() || (!relative.empty() && relative.front() == '/')) {
    return OpenResult::kUndecided;
  }
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  const char* path = relative.empty() ? "." : relative.c_str();
  FileDescriptor fd(static_cast<int>(syscall(SYS_openat2, root.get(), path, &how, sizeof how)));
  if (!fd.is_open()) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
        return OpenResult::kNotFound;
      case EACCES:
        return OpenResult::kDeniedOrDirectory;
      default:
        return OpenResult::kUndecided;  // EXDEV, ELOOP, ENOSYS, ...
    }
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return OpenResult::kUndecided;
  if (S_ISDIR(st.st_mode)) return OpenResult::kDeniedOrDirectory;
  if (!S_ISREG(st.st_mode)) return OpenResult::kNotFound;
  mtime_ = static_cast<int64_t>(st.st_mtime);
  size_ = static_cast<uint64_t>(st.st_size);
  file_ = std::move(fd);
  return OpenResult::kOpened;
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
