// The path check of the simulator: no "..", realpath, prefix test.
#include "tools/served_path.h"

#include "platform/resolved_path.h"

namespace tavrel::tools {
namespace {

// Splits on '/' and compares whole segments, so "a..b" and "...x" pass while a lone ".." or
// "a/../b" is caught; the empty segments from "//" or a trailing '/' are simply not "..".
bool HasDotDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view segment =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

PathCheck ResolveBelow(const std::string& root, std::string_view relative, std::string* resolved) {
  resolved->clear();
  if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (relative.empty() || relative.find('\0') != std::string_view::npos ||
      HasDotDotSegment(relative)) {
    return PathCheck::kRefused;
  }
  std::string resolvedRoot = ResolvedPath(root);
  if (resolvedRoot.empty()) return PathCheck::kNotFound;
  std::string path = ResolvedPath(root + "/" + std::string(relative));
  if (path.empty()) return PathCheck::kNotFound;
  // A symbolic link inside the root that leads out is seen only here, once realpath has followed
  // it; comparing with the resolved root lets a root that is itself reached through a link still
  // match.
  if (!IsBelow(path, resolvedRoot)) return PathCheck::kRefused;
  *resolved = std::move(path);
  return PathCheck::kInside;
}

}  // namespace tavrel::tools
