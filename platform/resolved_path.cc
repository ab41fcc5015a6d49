// realpath(3) and the prefix test (see resolved_path.h).
#include "platform/resolved_path.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

namespace tavrel {

std::string ResolvedPath(const std::string& path, int* error) {
  // realpath needs a buffer of at least PATH_MAX bytes when one is passed in.
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) {
    if (error != nullptr) *error = errno;
    return "";
  }
  if (error != nullptr) *error = 0;
  return buf;
}

bool IsBelow(std::string_view path, std::string_view root) {
  if (path.empty() || root.empty()) return false;
  if (root == "/") return path.size() > 1 && path.front() == '/';
  // The '/' after the prefix is required, so "/a/bc" is not below "/a/b".
  return path.size() > root.size() + 1 && path.substr(0, root.size()) == root &&
         path[root.size()] == '/';
}

bool ResolvesInside(const std::string& path, const std::string& root) {
  std::string at = path;
  for (;;) {
    int error = 0;
    const std::string resolved = ResolvedPath(at, &error);
    if (!resolved.empty()) {
      // By the precondition, `at` is no longer than `root` only when it is `root`, so its resolved
      // form is reused.
      const std::string resolvedRoot = at.size() <= root.size() ? resolved : ResolvedPath(root);
      return !resolvedRoot.empty() && (resolved == resolvedRoot || IsBelow(resolved, resolvedRoot));
    }
    if (error != ENOENT && error != ENOTDIR) return false;
    if (at.size() <= root.size()) return true;  // the root itself is missing
    // The walk moves to the parent, for example "/r/a/b" to "/r/a", and stops on reaching `root`.
    at.erase(at.find_last_of('/'));
  }
}

}  // namespace tavrel
