// The simulator's path check: nothing outside its directory, links included.
#include "tools/served_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/resolved_path.h"
#include "tests/support/test_support.h"

namespace tavrel::tools {
namespace {

class ServedPathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "content";
    ASSERT_TRUE(test::MakeDirs(root_ + "/s1/sub"));
    ASSERT_TRUE(test::MakeDirs(dir_ / "content2"));
    ASSERT_TRUE(test::WriteFile(root_ + "/s1/index.htm", "page"));
    ASSERT_TRUE(test::WriteFile(root_ + "/s1/sub/x.png", "x"));
    ASSERT_TRUE(test::WriteFile(dir_ / "secret.txt", "secret"));
    ASSERT_TRUE(test::WriteFile(dir_ / "content2/y.txt", "y"));
    ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (root_ + "/s1/leak.txt").c_str()), 0);
    ASSERT_EQ(symlink("../..", (root_ + "/s1/up").c_str()), 0);
    ASSERT_EQ(symlink("sub/x.png", (root_ + "/s1/inside.png").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "content2").c_str(), (root_ + "/sibling").c_str()), 0);
  }
  test::TempDir dir_;
  std::string root_;
};

TEST_F(ServedPathTree, RefusesEverythingOutsideTheRoot) {
  struct Case {
    const char* relative;
    PathCheck result;
  } cases[] = {
      {"s1/index.htm", PathCheck::kInside},
      {"/s1/index.htm", PathCheck::kInside},
      {"s1/./sub/x.png", PathCheck::kInside},
      {"s1//sub/x.png", PathCheck::kInside},
      {"s1/inside.png", PathCheck::kInside},  // a link that stays inside
      {"s1/sub", PathCheck::kInside},         // a directory: refused later as no regular file
      {"s1/missing.htm", PathCheck::kNotFound},
      {"../secret.txt", PathCheck::kRefused},
      {"s1/../../secret.txt", PathCheck::kRefused},
      {"s1/..", PathCheck::kRefused},
      {"..", PathCheck::kRefused},
      {"s1/leak.txt", PathCheck::kRefused},       // a link to a file outside
      {"s1/up/secret.txt", PathCheck::kRefused},  // a link to a directory outside
      {"sibling/y.txt", PathCheck::kRefused},     // outside, though its name starts like the root
      {"", PathCheck::kRefused},
      {"/", PathCheck::kRefused},
      {".", PathCheck::kRefused},  // the root itself
  };
  for (const Case& c : cases) {
    std::string resolved = "stale";
    PathCheck result = ResolveBelow(root_, c.relative, &resolved);
    EXPECT_EQ(result, c.result) << c.relative;
    if (result == PathCheck::kInside) {
      EXPECT_TRUE(IsBelow(resolved, ResolvedPath(root_))) << c.relative;
    } else {
      EXPECT_EQ(resolved, "") << c.relative;
    }
  }
}

TEST_F(ServedPathTree, AMissingRootServesNothing) {
  std::string resolved;
  EXPECT_EQ(ResolveBelow(dir_ / "nowhere", "a.txt", &resolved), PathCheck::kNotFound);
}

}  // namespace
}  // namespace tavrel::tools
