// Regular files over POSIX calls (see regular_file.h).
#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace tavrel {
namespace {

void FillFacts(const struct stat& st, FileFacts* facts) {
  if (facts == nullptr) return;
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modified = static_cast<int64_t>(st.st_mtime);
}

// Creates a new regular file at `path`; fails with EEXIST when anything is there.
int CreateNewFile(const std::string& path, FileDescriptor* file, FileFacts* facts) {
  FileDescriptor fd(::open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.is_open()) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  FillFacts(st, facts);
  *file = std::move(fd);
  return 0;
}

// What OpenFileForReading and OpenFileBelow return for `fd`, just opened for reading
// (its errno when the open failed): 0 with `*file` holding it when it is a regular file.
int KeepRegularFile(FileDescriptor fd, FileDescriptor* file, FileFacts* facts) {
  if (!fd.is_open()) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ENXIO;
  FillFacts(st, facts);
  *file = std::move(fd);
  return 0;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  Close();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 ? 0 : errno;
}

bool StatRegularFile(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FillFacts(st, facts);
  return true;
}

int OpenFileForReading(const std::string& path, Links links, FileDescriptor* file,
                       FileFacts* facts) {
  const int noFollow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  return KeepRegularFile(
      FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow)), file,
      facts);
}

int OpenFileBelow(int directory, const std::string& relative, FileDescriptor* file,
                  FileFacts* facts) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  const char* path = relative.empty() ? "." : relative.c_str();
  return KeepRegularFile(
      FileDescriptor(static_cast<int>(syscall(SYS_openat2, directory, path, &how, sizeof how))),
      file, facts);
}

int OpenFileForWriting(const std::string& path, FileDescriptor* file, FileFacts* facts) {
  // O_NONBLOCK: a FIFO without a reader fails the open (ENXIO) instead of holding it.
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (fd.is_open()) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISREG(st.st_mode) && st.st_nlink <= 1) {
      FillFacts(st, facts);
      *file = std::move(fd);
      return 0;
    }
    fd.Close();  // a FIFO with a reader, a device, a second name of another file
  } else if (errno != ELOOP && errno != ENXIO) {
    return errno;  // EISDIR for a directory, or no access, no such directory, ...
  }
  // Not a lone regular file: the entry itself goes (a link, not what it leads to).
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return CreateNewFile(path, file, facts);
}

int WriteAll(const FileDescriptor& file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(file.get(), p, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int ResizeFile(const FileDescriptor& file, uint64_t size) {
  return ::ftruncate(file.get(), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int ReadRegularFile(const std::string& path, Links links, size_t maxBytes, std::string* bytes) {
  FileDescriptor fd;
  FileFacts facts;
  if (const int err = OpenFileForReading(path, links, &fd, &facts); err != 0) return err;
  if (facts.size > maxBytes) return EFBIG;
  std::string data(static_cast<size_t>(facts.size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  *bytes = std::move(data);
  return 0;
}

int WriteRegularFile(const std::string& path, std::string_view bytes) {
  FileDescriptor fd;
  FileFacts facts;
  if (const int err = OpenFileForWriting(path, &fd, &facts); err != 0) return err;
  // Overwritten, then cut to its new size rather than truncated first: on ext4 a
  // truncation to zero makes the close start a write-back of the old bytes.
  if (const int err = WriteAll(fd, bytes.data(), bytes.size()); err != 0) return err;
  if (facts.size > bytes.size()) {
    if (const int err = ResizeFile(fd, bytes.size()); err != 0) return err;
  }
  return fd.Close();
}

std::string ErrorText(int error) {
  char buf[256];
  return std::string(::strerror_r(error, buf, sizeof buf));
}

}  // namespace tavrel
