// The web root a chosen file stands for.
#include "app/window/window_dialogs.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(WebRootOfChosenFile, IsTheFilesDirectoryWithATrailingSlash) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"/srv/pages/Default.htm", "/srv/pages/"},
      {"/Default.htm", "/"},
      // A directory that contains the file's name keeps it.
      {"/srv/Default.htm/Default.htm", "/srv/Default.htm/"},
      {"/srv/aDefault.htm.d/Default.htm", "/srv/aDefault.htm.d/"},
      {"/srv/网页/首页.htm", "/srv/网页/"},
      {"Default.htm", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WebRootOfChosenFile(c.path), c.root) << c.path;
}

}  // namespace
}  // namespace tavrel
