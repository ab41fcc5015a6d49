// Emptying the content tree: hidden entries stay, read-only entries go, links are
// removed as links and their targets survive.
#include "platform/dir_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(DirTree, EmptiesTreeKeepingRootAndDotEntries) {
  test::TempDir dir;
  const std::string root = dir / "ovt";
  ASSERT_TRUE(test::MakeDirs(root + "/var/s1/img"));
  ASSERT_TRUE(test::MakeDirs(root + "/.keep/inner"));
  ASSERT_TRUE(test::WriteFile(root + "/var/s1/index.htm", "x"));
  ASSERT_TRUE(test::WriteFile(root + "/var/s1/img/a.png", "x"));
  ASSERT_TRUE(test::WriteFile(root + "/.keep/inner/f", "x"));
  ASSERT_TRUE(test::WriteFile(root + "/.hidden", "x"));
  ASSERT_TRUE(test::WriteFile(root + "/readonly.txt", "x"));
  chmod((root + "/readonly.txt").c_str(), 0444);
  chmod((root + "/var/s1/img").c_str(), 0555);  // read-only directory

  // Links pointing outside the tree: the link goes, the target stays.
  ASSERT_TRUE(test::MakeDirs(dir / "outside"));
  ASSERT_TRUE(test::WriteFile(dir / "outside/precious", "keep me"));
  ASSERT_EQ(symlink((dir / "outside").c_str(), (root + "/var/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (root + "/linkfile").c_str()), 0);

  EXPECT_EQ(EmptyDirectoryTree(root), 0);

  EXPECT_TRUE(test::FileExists(root));
  EXPECT_TRUE(test::FileExists(root + "/.keep/inner/f"));
  EXPECT_TRUE(test::FileExists(root + "/.hidden"));
  EXPECT_FALSE(test::FileExists(root + "/var"));
  EXPECT_FALSE(test::FileExists(root + "/readonly.txt"));
  struct stat st;
  EXPECT_NE(lstat((root + "/linkfile").c_str(), &st), 0);
  EXPECT_EQ(test::ReadFile(dir / "outside/precious"), "keep me");
}

TEST(DirTree, MissingRootIsAFailureNotACrash) {
  test::TempDir dir;
  EXPECT_NE(EmptyDirectoryTree(dir / "absent"), 0);
}

}  // namespace
}  // namespace tavrel
