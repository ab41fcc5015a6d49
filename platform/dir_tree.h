// Emptying a directory tree (the content root on /clear.do).
//
// EmptyDirectoryTree(root) removes everything below `root` except entries whose name
// begins with '.', which stay with everything below them; `root` itself stays. A
// read-only entry is made writable before it goes; a symbolic link is removed as a link
// and never followed, so nothing outside the tree is touched. Single failures are
// skipped; a directory that cannot be listed is left alone. Returns the number of
// entries that could not be removed (0 when the tree is empty afterwards but for the
// kept '.' entries). `root` is a UTF-8 file-system path. Thread-safe.
#ifndef TAVREL_PLATFORM_DIR_TREE_H_
#define TAVREL_PLATFORM_DIR_TREE_H_

#include <string>

namespace tavrel {

int EmptyDirectoryTree(const std::string& root);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_DIR_TREE_H_
