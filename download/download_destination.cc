// File operations of the downloader over POSIX calls (see download_destination.h).
#include "download/download_destination.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tavrel {

bool StatRegularFile(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modified = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

DownloadDestination::~DownloadDestination() {
  Close();
}

bool DownloadDestination::Open(const std::string& path, bool append) {
  Close();
  // O_NONBLOCK so a FIFO planted at the path can't hold the open; only a regular file
  // is accepted, and for those the flag changes nothing.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st {};
  // Truncate only what has bytes: on ext4 a truncation to zero makes the close start a
  // write-back, which costs more than a small download.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (!append && st.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
      (append && ::lseek(fd, 0, SEEK_END) < 0)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool DownloadDestination::Write(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int64_t DownloadDestination::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DownloadDestination::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace tavrel
