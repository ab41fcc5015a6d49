// Whole-file reading and writing for markup/ (see markup_files.h), over the regular-file
// primitives of regular_file.h.
#include "platform/markup_files.h"

#include <errno.h>

#include "platform/codepage.h"
#include "platform/regular_file.h"

namespace tavrel {

int ReadMarkupFile(const std::string& gbkPath, size_t maxBytes, std::string* bytes) {
  const int err = ReadRegularFile(GbkToUtf8(gbkPath), Links::kRefuse, maxBytes, bytes);
  // A directory, a FIFO, a device or a symbolic link is no document.
  return err == EISDIR || err == ENXIO || err == ELOOP ? EACCES : err;
}

int WriteMarkupFile(const std::string& gbkPath, std::string_view bytes) {
  return WriteRegularFile(GbkToUtf8(gbkPath), bytes);
}

}  // namespace tavrel
