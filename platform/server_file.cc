// ServedFile over the regular-file open and read(2).
#include "platform/server_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <string>

#include "platform/resolved_path.h"

namespace tavrel {

namespace {

// What an open's errno value (0: opened) means for a served file.
ServedFile::OpenResult ResultOf(int error) {
  // Only these codes mean denied or directory; every other errno, ENOENT, ENOTDIR and ENXIO
  // included, is reported as not found.
  switch (error) {
    case 0:
      return ServedFile::OpenResult::kOpened;
    case EACCES:
    case EISDIR:
      return ServedFile::OpenResult::kDeniedOrDirectory;
    default:
      return ServedFile::OpenResult::kNotFound;
  }
}

}  // namespace

ServedFile::OpenResult ServedFile::Open(const std::string& path) {
  assert(!file_.is_open());
  FileFacts facts;
  // The facts are copied whatever the result; they mean something only when the file was opened.
  const int error = OpenFileForReading(path, Links::kFollow, &file_, &facts);
  mtime_ = facts.modified;
  size_ = facts.size;
  return ResultOf(error);
}

ServedRoot::ServedRoot(const std::string& directory)
    : dir_(directory.empty() ? -1 : ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

ServedFile::OpenResult ServedFile::OpenBelow(const ServedRoot& root, const std::string& relative) {
  assert(!file_.is_open());
  // Both cases are left to the caller's open by path rather than judged here.
  if (!root.IsOpen() || (!relative.empty() && relative.front() == '/')) {
    return OpenResult::kUndecided;
  }
  FileFacts facts;
  const int error = OpenFileBelow(root.get(), relative, &file_, &facts);
  // These codes describe the file itself, so they are mapped as in Open. Any other code only says
  // the kernel could not keep the name below the root.
  switch (error) {
    case 0:
    case EACCES:
    case EISDIR:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ENXIO:
      mtime_ = facts.modified;
      size_ = facts.size;
      return ResultOf(error);
    default:
      return OpenResult::kUndecided;  // EXDEV, ELOOP, ENOSYS, a failed fstat, ...
  }
}

long ServedFile::Read(char* buffer, size_t size) {
  assert(file_.is_open());
  for (;;) {
    ssize_t n = read(file_.get(), buffer, size);
    // A call cut short by a signal is retried; a short count is returned as it is.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::string ServedFile::Resolved(const std::string& openedPath) const {
  assert(file_.is_open());
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(file_.get());
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminating NUL. A result that fills the buffer may be cut, and one without a
  // leading '/' is not a path, so both fall back to resolving the name.
  if (n > 0 && n < static_cast<ssize_t>(sizeof target) && target[0] == '/')
    return std::string(target, static_cast<size_t>(n));
  return ResolvedPath(openedPath);
}

}  // namespace tavrel
