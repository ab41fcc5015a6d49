// Whole-file reading and writing for the play-control documents (markup/). Paths are
// terminal texts (GBK) and are converted to UTF-8 for the file system. Only regular
// files count (platform/regular_file.h): a directory, FIFO, device or symbolic link is
// refused without blocking, and a write replaces such an entry by a new file instead of
// writing through it.
//
// Thread-safe (no shared state). Called by markup/xml_doc.cc and markup/play_control.cc.
#ifndef TAVREL_PLATFORM_MARKUP_FILES_H_
#define TAVREL_PLATFORM_MARKUP_FILES_H_

#include <string>
#include <string_view>

namespace tavrel {

// Reads the whole regular file at `gbkPath` into `bytes` (replaced). Returns 0 on success,
// else an errno value (EACCES for a path that is not a regular file or is a symbolic
// link, EFBIG for a file larger than `maxBytes`); `bytes` is then unchanged. Others may
// read and write the file meanwhile.
int ReadMarkupFile(const std::string& gbkPath, size_t maxBytes, std::string* bytes);

// Makes the regular file at `gbkPath` (created when missing) hold exactly `bytes`. Returns
// 0 on success, else an errno value (the file may then be partly written).
int WriteMarkupFile(const std::string& gbkPath, std::string_view bytes);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_MARKUP_FILES_H_
