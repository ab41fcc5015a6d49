// The downloader's file operations: a write-only destination file, directory creation,
// rename and removal. (Facts about a regular file come from platform/regular_file.h.)
//
// Paths here are UTF-8 file-system names; callers convert the terminal's GBK paths with
// GbkToUtf8 first. Only regular files count: a directory, FIFO or device at a path is
// treated as no file, and a link, FIFO or device where a destination is opened is replaced
// by a new file (never written through), so no call here blocks.
// Called by CHttpDownload (download/http_download.cc) only.
#ifndef TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_
#define TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/regular_file.h"

namespace tavrel {

// Creates `path` and every missing level above it; true when it is a directory now.
bool MakeDirectories(const std::string& path);

// rename(2); true on success.
bool RenameFile(const std::string& from, const std::string& to);

// unlink(2) of a regular file; missing files are no error.
void RemoveFile(const std::string& path);

// A destination file open for writing. Move-only; closes its descriptor when destroyed.
// Not thread-safe.
class DownloadDestination {
 public:
  DownloadDestination() = default;
  DownloadDestination(const DownloadDestination&) = delete;
  DownloadDestination& operator=(const DownloadDestination&) = delete;

  // Opens (creating it when missing) the regular file at `path` (OpenFileForWriting): with
  // `append` its bytes stay and writes go to its end, otherwise it is truncated to empty.
  // False on failure (also when a directory is there).
  bool Open(const std::string& path, bool append);
  // Writes all `length` bytes; false on failure.
  bool Write(const char* data, size_t length);
  // Size of the open file; -1 on failure.
  int64_t Size() const;
  // Closes the file; false when the close reported an error. The descriptor is gone either way.
  bool Close();
  bool is_open() const { return file_.is_open(); }

 private:
  FileDescriptor file_;
};

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_
