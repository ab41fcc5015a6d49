// Files served by the command port: a regular file opened for reading, its modification
// time, and the resolved form of a path (to keep requests inside the web root).
//
// Only a regular file counts: Linux would also open a directory (which the terminal
// treats as access denied, so the directory's default document is tried), a FIFO (which
// blocks) or a device (which never ends). Paths are file-system (UTF-8) paths.
//
// Called by server/static_file. Calls open/fstat/read/realpath. One object per thread.
#ifndef TAVREL_PLATFORM_SERVER_FILE_H_
#define TAVREL_PLATFORM_SERVER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

class ServedFile {
 public:
  enum class OpenResult {
    kOpened,
    kDeniedOrDirectory,  // access denied, or the path names a directory
    kNotFound,           // missing, a bad path, or no regular file
  };

  ServedFile() = default;
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // Opens `path` read-only (close-on-exec). Precondition: not open.
  OpenResult Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Last modification time, seconds since 1970 (valid when open).
  int64_t ModifiedTime() const { return mtime_; }
  // Reads up to `size` bytes: the count, 0 at the end, -1 on a read failure.
  long Read(char* buffer, size_t size);

 private:
  int fd_ = -1;
  int64_t mtime_ = 0;
};

// `path` made absolute with every symbolic link and "." / ".." resolved; "" when it
// does not exist.
std::string ResolvedPath(const std::string& path);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_SERVER_FILE_H_
