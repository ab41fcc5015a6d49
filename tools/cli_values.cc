// Number and directory checks of the tools' command lines.
#include "tools/cli_values.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavrel::tools {

bool ParseDecimal(std::string_view text, long long min, long long max, long long* value) {
  if (text.empty() || text.size() > 18) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RegularFileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    char buffer[128];
    return strerror_r(errno, buffer, sizeof buffer);
  }
  return S_ISREG(st.st_mode) ? "" : "not a regular file";
}

}  // namespace tavrel::tools
