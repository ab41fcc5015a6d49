// Emptying a directory tree (the content root on /clear.do), and removing the files of a
// tree whose names end in a given suffix (downloads left unfinished at start-up).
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

// Removes every regular file (and link) below `root`, at any depth, whose name ends in
// `suffix`; directories are walked without following links. Returns how many were
// removed; `failures` (optional) receives how many could not be. A missing root removes
// nothing. `root` is a UTF-8 file-system path. Thread-safe.
int RemoveFilesEndingWith(const std::string& root, const std::string& suffix,
                          int* failures = nullptr);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_DIR_TREE_H_
