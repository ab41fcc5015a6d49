// The downloader's file operations: facts about a regular file (size, modification time),
// a write-only destination file, directory creation, rename and removal.
//
// Paths here are UTF-8 file-system names; callers convert the terminal's GBK paths with
// GbkToUtf8 first. Only regular files count: a directory, FIFO or device at a path is
// treated as no file (and can't be opened as a destination), so no call here blocks.
// Called by CHttpDownload (download/http_download.cc) only.
#ifndef TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_
#define TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

struct FileFacts {
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
};

// Facts of the regular file at `path`; false when there is none.
bool StatRegularFile(const std::string& path, FileFacts* facts);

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
  ~DownloadDestination();
  DownloadDestination(const DownloadDestination&) = delete;
  DownloadDestination& operator=(const DownloadDestination&) = delete;

  // Opens (creating it when missing) the regular file at `path`: with `append` its bytes
  // stay and writes go to its end, otherwise it is truncated to empty. False on failure
  // (also when something other than a regular file is there).
  bool Open(const std::string& path, bool append);
  // Writes all `length` bytes; false on failure.
  bool Write(const char* data, size_t length);
  // Size of the open file; -1 on failure.
  int64_t Size() const;
  // Closes the file; false when the close reported an error. The descriptor is gone either way.
  bool Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_DOWNLOAD_DESTINATION_H_
