// Replays every file of the markup fuzzer's corpus (seeds and minimised crashes) through
// the fuzzer's own walk, so the normal test run covers them without libFuzzer. A broken
// table invariant aborts the walk, which fails this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fuzz/markup/xml_doc_walk.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(MarkupCorpus, EveryFileWalksCleanly) {
  const std::vector<std::string> files = test::FuzzCorpusFiles("markup");
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(std::filesystem::path(file).filename().string());
    const std::string bytes = test::ReadFile(file);
    fuzz::WalkDocument(bytes);
  }
}

}  // namespace
}  // namespace tavrel
