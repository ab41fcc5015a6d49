// Where a path really leads: its resolved form (every symbolic link and "." / ".."
// followed, as the kernel would) and the test that keeps one path below a root. The
// static files of the command port, the story pages of the player and the simulator's
// files are kept inside their directories with these two.
//
// Thread-safe (no shared state). Calls realpath(3). Paths are file-system (UTF-8) paths.
#ifndef TAVREL_PLATFORM_RESOLVED_PATH_H_
#define TAVREL_PLATFORM_RESOLVED_PATH_H_

#include <string>
#include <string_view>

namespace tavrel {

// `path` made absolute with every symbolic link and "." / ".." resolved; "" when that
// fails (nothing there, a link loop, no access), and then `*error` (when given) is the
// errno value, ENOENT for a missing file or directory.
std::string ResolvedPath(const std::string& path, int* error = nullptr);

// True when `path` lies strictly below `root`: `root` followed by '/' and at least one
// more byte. Both are absolute resolved paths, `root` without a trailing '/' unless it is
// "/" itself.
bool IsBelow(std::string_view path, std::string_view root);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_RESOLVED_PATH_H_
