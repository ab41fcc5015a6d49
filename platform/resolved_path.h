// Where a path really leads: its resolved form (every symbolic link and "." / ".."
// followed, as the kernel would) and the tests that keep one path below a root. The
// static files of the command port, the story pages of the player, the downloaded
// content files and the simulator's files are kept inside their directories with these.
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

// True when `path` leads to `root` or below it: `path` resolved, or for a path not there
// (yet) the nearest folder above it that is, so that a link to a folder elsewhere is
// caught before anything is made or written through it. When `root` itself is missing,
// nothing below it can lead elsewhere: true. False when a part cannot be resolved for
// another reason than being missing (a link loop, no access). Precondition: `path` is
// `root` or starts with `root` + '/' (as texts, neither resolved); ".." segments of
// `path` must have been judged by the caller.
bool ResolvesInside(const std::string& path, const std::string& root);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_RESOLVED_PATH_H_
