// The add lock over real files in a temporary ProgramLists/: two /add.do sequences on the
// same fixed files never interleave.
#include "server/add_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "markup/play_control.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Two /add.do sequences on the same fixed files: under the add lock each one reads back
// the document it stored.
TEST(AddLock, KeepsSequencesApart) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeDirs(dir / "ProgramLists"));
  const std::string path = dir / "ProgramLists/play_control_info.xml";
  auto run = [&](const std::string& story, int* mismatches) {
    for (int i = 0; i < 200; ++i) {
      std::lock_guard<std::mutex> hold(AddSequenceLock());
      const std::string doc = "<play><story>" + story + "</story></play>";
      SavePlayControl(path, doc, doc.size());
      std::string id;
      if (!ReadStoryId(path, &id) || id != story) ++*mismatches;
    }
  };
  int mismatchesA = 0;
  int mismatchesB = 0;
  std::thread a(run, "A", &mismatchesA);
  std::thread b(run, "B-longer-id", &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA + mismatchesB, 0);
  EXPECT_EQ(&AddSequenceLock(), &AddSequenceLock());
}

}  // namespace
}  // namespace tavrel
