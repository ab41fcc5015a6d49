// Replays every file of the markup fuzzer's corpus (seeds and minimised crashes) through
// the fuzzer's own walk, so the normal test run covers them without libFuzzer. A broken
// table invariant aborts the walk, which fails this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fuzz/markup/xml_doc_walk.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(MarkupCorpus, EveryFileWalksCleanly) {
  const std::filesystem::path dir = std::filesystem::path(TAVREL_SOURCE_DIR) / "fuzz/corpus/markup";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    fuzz::WalkDocument(test::ReadFile(file.string()));
  }
}

}  // namespace
}  // namespace tavrel
