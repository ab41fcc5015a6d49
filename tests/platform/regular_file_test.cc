// Working files are regular files and nothing else: what lies at a path (a link out of
// the folder, a FIFO, a directory, a second name of a file elsewhere) is never read
// through, written through or waited on.
#include "platform/regular_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// Uses lstat, so a link at the path is seen as a link; a regular file with one name shows that a
// write replaced the entry instead of writing into a file that another name shares.
bool IsLoneRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

TEST(RegularFile, OnlyRegularFilesAreReadAndNothingIsWrittenThrough) {
  TempDir dir;
  const std::string target = dir / "elsewhere.txt";
  const std::string path = dir / "file";
  struct Case {
    const char* name;
    std::function<bool()> make;  // puts the entry at `path`
    int readRefusing;            // ReadRegularFile(Links::kRefuse)
    int readFollowing;           // ReadRegularFile(Links::kFollow)
    int write;                   // WriteRegularFile
  } cases[] = {
      {"nothing", [] { return true; }, ENOENT, ENOENT, 0},
      {"a regular file", [&] { return WriteFile(path, "old bytes, longer"); }, 0, 0, 0},
      {"a link to a file elsewhere", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; },
       ELOOP, 0, 0},
      {"a link to nothing", [&] { return ::symlink("missing", path.c_str()) == 0; }, ELOOP, ENOENT,
       0},
      {"a link to a directory", [&] { return ::symlink(dir.path().c_str(), path.c_str()) == 0; },
       ELOOP, EISDIR, 0},
      {"a second name of a file elsewhere",
       [&] { return ::link(target.c_str(), path.c_str()) == 0; }, 0, 0, 0},
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, ENXIO, ENXIO, 0},
      {"a directory", [&] { return ::mkdir(path.c_str(), 0755) == 0; }, EISDIR, EISDIR, EISDIR},
  };
  // Each case starts with the target rewritten to "precious", so any write that went through a
  // link or a second name would show up at the check after the write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(target, "precious"));
    ASSERT_TRUE(c.make());
    std::string bytes = "unchanged";
    // On any refusal the output string must keep its old contents, so a failed read leaves the
    // caller's buffer as it was.
    EXPECT_EQ(ReadRegularFile(path, Links::kRefuse, 1 << 20, &bytes), c.readRefusing);
    if (c.readRefusing != 0) {
      EXPECT_EQ(bytes, "unchanged");
    }
    // Only the error is compared here; after a successful read the bytes are not checked.
    EXPECT_EQ(ReadRegularFile(path, Links::kFollow, 1 << 20, &bytes), c.readFollowing);

    EXPECT_EQ(WriteRegularFile(path, "new"), c.write);
    // Holds in every case, including the link to a file elsewhere and the second name.
    EXPECT_EQ(ReadFile(target), "precious");
    if (c.write == 0) {
      // For the second-name case the link count drops back to 1, which shows the write put a new
      // file at the path.
      EXPECT_TRUE(IsLoneRegularFile(path));
      EXPECT_EQ(ReadFile(path), "new");
    }
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
  }
}

// The limit is inclusive: a five-byte file is refused at a limit of 4 and read at a limit of 5.
TEST(RegularFile, LargerThanAllowedIsRefusedWhole) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "12345"));
  std::string bytes = "unchanged";
  EXPECT_EQ(ReadRegularFile(dir / "f", Links::kRefuse, 4, &bytes), EFBIG);
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_EQ(ReadRegularFile(dir / "f", Links::kRefuse, 5, &bytes), 0);
  EXPECT_EQ(bytes, "12345");
}

}  // namespace
}  // namespace tavrel::test
