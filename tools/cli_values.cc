// Directory and file checks of the tools' command lines.
#include "tools/cli_values.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/regular_file.h"

namespace tavrel::tools {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RegularFileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrorText(errno);
  return S_ISREG(st.st_mode) ? "" : "not a regular file";
}

}  // namespace tavrel::tools
