// Keeps the simulator inside its directories: a request's relative path is resolved
// below one root (the stories or the content directory) and refused when it names
// anything outside it. ".." segments are refused before any file-system call; what is
// left is resolved with realpath (platform/resolved_path.h), so a symbolic link that
// leads out of the root is refused too, and the result must lie below the resolved root.
// Whether the path is a regular file is decided when it is opened (ServedFile).
//
// Thread-safe (no shared state). Called by tools/central_server.cc and its tests.
#ifndef TAVREL_TOOLS_SERVED_PATH_H_
#define TAVREL_TOOLS_SERVED_PATH_H_

#include <string>
#include <string_view>

namespace tavrel::tools {

enum class PathCheck {
  kInside,    // the resolved path lies below the root
  kRefused,   // "..", an empty or absolute-escape path, or a link leading out: 403
  kNotFound,  // nothing there (or the root itself is missing): 404
};

// Resolves `relative` (a decoded path; one leading '/' is dropped) below `root`. On
// kInside, `*resolved` is the absolute path without links; otherwise it is cleared.
PathCheck ResolveBelow(const std::string& root, std::string_view relative, std::string* resolved);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_SERVED_PATH_H_
