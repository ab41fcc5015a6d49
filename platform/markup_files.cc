// POSIX whole-file helpers for markup/. Descriptors are owned by a small guard so every
// path closes them; O_NONBLOCK keeps a FIFO from blocking the open.
#include "platform/markup_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace tavrel {
namespace {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result of close().
  int Close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

int OpenRegular(const std::string& gbkPath, int flags, struct stat* st, int* fdOut) {
  const std::string path = GbkToUtf8(gbkPath);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return errno;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    const int err = S_ISREG(st->st_mode) ? errno : EACCES;
    ::close(fd);
    return err;
  }
  *fdOut = fd;
  return 0;
}

}  // namespace

int ReadMarkupFile(const std::string& gbkPath, size_t maxBytes, std::string* bytes) {
  struct stat st {};
  int fd = -1;
  if (int err = OpenRegular(gbkPath, O_RDONLY, &st, &fd); err != 0) return err;
  FdGuard guard(fd);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return EFBIG;
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  *bytes = std::move(data);
  return 0;
}

int WriteMarkupFile(const std::string& gbkPath, std::string_view bytes) {
  struct stat st {};
  int fd = -1;
  if (int err = OpenRegular(gbkPath, O_WRONLY | O_CREAT | O_TRUNC, &st, &fd); err != 0) {
    return err;
  }
  FdGuard guard(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  if (guard.Close() != 0) return errno;
  return 0;
}

std::string MarkupErrorText(int error) {
  char buf[256];
  return std::string(::strerror_r(error, buf, sizeof buf));
}

}  // namespace tavrel
