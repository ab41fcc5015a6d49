// Recursive emptying with openat/unlinkat relative to directory descriptors, so a
// directory swapped for a link during the walk is never followed (O_NOFOLLOW).
#include "platform/dir_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

// Empties the directory open as `dirFd` (which this function closes).
int EmptyOpenDirectory(int dirFd, int depth) {
  // Deep trees are cut off rather than overflowing the stack.
  constexpr int kMaxDepth = 256;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 1;
  }
  // Read the names first: removing while reading may skip entries.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden entries stay
    names.push_back(name);
  }
  int failures = 0;
  const int fd = dirfd(dir);
  for (const auto& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ++failures;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if ((st.st_mode & S_IWUSR) == 0 || (st.st_mode & S_IXUSR) == 0 || (st.st_mode & S_IRUSR) == 0)
        fchmodat(fd, name.c_str(), st.st_mode | S_IRWXU, 0);
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || depth >= kMaxDepth) {
        if (sub >= 0) close(sub);
        ++failures;
        continue;
      }
      int inner = EmptyOpenDirectory(sub, depth + 1);
      // A directory that keeps hidden entries cannot go; that is not a failure of ours.
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) failures += inner > 0 ? inner : 0;
      continue;
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
      fchmodat(fd, name.c_str(), st.st_mode | S_IWUSR, 0);
    if (unlinkat(fd, name.c_str(), 0) != 0) ++failures;
  }
  closedir(dir);
  return failures;
}

// Removes the files ending in `suffix` below the directory open as `dirFd` (closed here).
void RemoveEndingWith(int dirFd, const std::string& suffix, int depth, int* removed,
                      int* failures) {
  constexpr int kMaxDepth = 256;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    ++*failures;
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int fd = dirfd(dir);
  for (const auto& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0 && depth < kMaxDepth) {
        RemoveEndingWith(sub, suffix, depth + 1, removed, failures);
      } else if (sub >= 0) {
        close(sub);
      }
      continue;
    }
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    if (unlinkat(fd, name.c_str(), 0) == 0) {
      ++*removed;
    } else {
      ++*failures;
    }
  }
  closedir(dir);
}

}  // namespace

int RemoveFilesEndingWith(const std::string& root, const std::string& suffix, int* failures) {
  int removed = 0;
  int failed = 0;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveEndingWith(fd, suffix, 0, &removed, &failed);
  if (failures) *failures = failed;
  return removed;
}

int EmptyDirectoryTree(const std::string& root) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  return EmptyOpenDirectory(fd, 0);
}

}  // namespace tavrel
