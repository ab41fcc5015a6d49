// Regular files, and nothing else, for every file the terminal reads or writes in its
// working directory: the descriptor owner, the one open for reading, the one open for
// writing, and whole-file reads and writes built on them.
//
// The working directory may hold what someone else put there. A FIFO must not hang an
// open, a device must not be read for ever, and a symbolic link or a second hard link
// must not make the terminal write over a file elsewhere. So reads open without blocking
// and take only regular files (symbolic links followed only when the caller says so);
// writes never follow a link: whatever is at the path and is not a lone regular file is
// removed, and a new regular file takes its place.
//
// Paths are file-system (UTF-8) paths. Thread-safe (no shared state); a FileDescriptor is
// used by one thread at a time. Calls open, openat2, fstat, lstat, read, write, unlink,
// close.
#ifndef TAVREL_PLATFORM_REGULAR_FILE_H_
#define TAVREL_PLATFORM_REGULAR_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Owns one open file descriptor and closes it when destroyed. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of `fd` (-1 for none).
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now: 0, or the errno value of close(2). The descriptor is gone either way.
  int Close();

 private:
  int fd_ = -1;
};

struct FileFacts {
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
};

enum class Links {
  kRefuse,  // a symbolic link at the path is no file
  kFollow,  // the file a link leads to counts (the web root's own links)
};

// Facts of the regular file at `path` itself (a link is not followed); false when there
// is none.
bool StatRegularFile(const std::string& path, FileFacts* facts);

// Opens the regular file at `path` read-only, without waiting (a FIFO's open does not
// wait for a writer). Returns 0 with `*file` open and `*facts` (when given) filled;
// otherwise an errno value, `*file` untouched: that of open(2) (ENOENT, EACCES, ELOOP for
// a link under Links::kRefuse, ...), EISDIR for a directory, ENXIO for anything else that
// is not a regular file (FIFO, device, socket).
int OpenFileForReading(const std::string& path, Links links, FileDescriptor* file,
                       FileFacts* facts = nullptr);

// OpenFileForReading of `relative` ("" is the directory itself) below the open directory
// `directory`, with the kernel resolving every part, links included, only within it
// (openat2 with RESOLVE_BENEATH): 0 means the file lies below the directory. Beyond
// OpenFileForReading's values: EXDEV for a path or link that leads out of it (an absolute
// link too), ENOSYS on a kernel without openat2.
int OpenFileBelow(int directory, const std::string& relative, FileDescriptor* file,
                  FileFacts* facts = nullptr);

// Opens the regular file at `path` write-only, creating it (mode 0644) when missing; its
// bytes stay (the caller cuts or appends). A symbolic link, FIFO, device or socket at the
// path, or a regular file with a second hard link, is removed first and a new empty file
// made in its place, so nothing is written through to another file and no open waits.
// Returns 0 with `*file` open and `*facts` (when given) filled; otherwise an errno value:
// EISDIR for a directory, EEXIST when something else appeared at the path meanwhile, or
// that of the failed call.
int OpenFileForWriting(const std::string& path, FileDescriptor* file, FileFacts* facts = nullptr);

// Writes all `size` bytes at the file position: 0, or the errno value of the failed write.
int WriteAll(const FileDescriptor& file, const void* data, size_t size);

// Sets the size of the open file to `size` bytes (ftruncate): 0, or its errno value.
int ResizeFile(const FileDescriptor& file, uint64_t size);

// Reads the whole regular file at `path` into `*bytes` (replaced). Returns 0, an errno
// value of OpenFileForReading or read(2), or EFBIG for a file larger than `maxBytes`; on
// failure `*bytes` is unchanged. Others may write the file meanwhile.
int ReadRegularFile(const std::string& path, Links links, size_t maxBytes, std::string* bytes);

// Makes the regular file at `path` (opened as by OpenFileForWriting) hold exactly `bytes`.
// Returns 0, or the errno value of the failed step (the file may then be partly written).
int WriteRegularFile(const std::string& path, std::string_view bytes);

// The C library's message for an errno value (thread-safe).
std::string ErrorText(int error);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_REGULAR_FILE_H_
