// File operations of the downloader over POSIX calls (see download_destination.h).
#include "download/download_destination.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tavrel {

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

bool DownloadDestination::Open(const std::string& path, bool append) {
  Close();
  FileDescriptor file;
  FileFacts facts;
  if (OpenFileForWriting(path, &file, &facts) != 0) return false;
  // Truncate only what has bytes: on ext4 a truncation to zero makes the close start a
  // write-back, which costs more than a small download.
  if ((!append && facts.size > 0 && ResizeFile(file, 0) != 0) ||
      (append && ::lseek(file.get(), 0, SEEK_END) < 0)) {
    return false;
  }
  file_ = std::move(file);
  return true;
}

bool DownloadDestination::Write(const char* data, size_t length) {
  return WriteAll(file_, data, length) == 0;
}

int64_t DownloadDestination::Size() const {
  struct stat st {};
  if (!file_.is_open() || ::fstat(file_.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DownloadDestination::Close() {
  return file_.Close() == 0;
}

}  // namespace tavrel
