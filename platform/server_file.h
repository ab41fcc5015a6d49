// Files served by the command port: a regular file opened for reading and its
// modification time. (Requests are kept inside the web root with resolved_path.h.)
//
// Only a regular file counts: Linux would also open a directory (which the terminal
// treats as access denied, so the directory's default document is tried), a FIFO (which
// blocks) or a device (which never ends). Paths are file-system (UTF-8) paths.
//
// Called by server/static_file and the simulator. Calls OpenFileForReading (symbolic links
// followed: the web root may link to its files), OpenFileBelow, read and readlink. One
// object per thread; a ServedRoot may be shared.
#ifndef TAVREL_PLATFORM_SERVER_FILE_H_
#define TAVREL_PLATFORM_SERVER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/regular_file.h"

namespace tavrel {

// A directory held open (O_PATH) to open files below it; "" or a missing directory
// holds nothing. Move-only.
class ServedRoot {
 public:
  ServedRoot() = default;
  explicit ServedRoot(const std::string& directory);
  bool IsOpen() const { return dir_.is_open(); }
  int get() const { return dir_.get(); }

 private:
  FileDescriptor dir_;
};

class ServedFile {
 public:
  enum class OpenResult {
    kOpened,
    kDeniedOrDirectory,  // access denied, or the path names a directory
    kNotFound,           // missing, a bad path, or no regular file
    kUndecided,          // OpenBelow only: the kernel could not keep it below the root
  };

  ServedFile() = default;
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // Opens `path` read-only (close-on-exec). Precondition: not open.
  OpenResult Open(const std::string& path);
  // Opens `relative` below `root` with the kernel resolving it (links included) only
  // within the root (openat2 RESOLVE_BENEATH): kOpened then means the file lies below the
  // root. kUndecided, with nothing open, when the kernel refused for a reason that says
  // nothing about the file (an absolute link, which may still lead inside; a kernel
  // without openat2; a root that is not open; a `relative` that starts with '/'): the
  // caller opens by path and judges where the file is. Precondition: not open.
  OpenResult OpenBelow(const ServedRoot& root, const std::string& relative);
  bool IsOpen() const { return file_.is_open(); }
  // Last modification time, seconds since 1970 (valid when open).
  int64_t ModifiedTime() const { return mtime_; }
  // Length in bytes when it was opened (valid when open).
  uint64_t Size() const { return size_; }
  // Reads up to `size` bytes: the count, 0 at the end, -1 on a read failure.
  long Read(char* buffer, size_t size);
  // Where the open file really is: the kernel's name for it (one readlink of
  // /proc/self/fd), or, without /proc, `openedPath` resolved. "" when neither is known.
  // Judging the file that was opened, not its name again, leaves no gap for a link to be
  // swapped in between. Precondition: open.
  std::string Resolved(const std::string& openedPath) const;

 private:
  FileDescriptor file_;
  int64_t mtime_ = 0;
  uint64_t size_ = 0;
};

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_SERVER_FILE_H_
