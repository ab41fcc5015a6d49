// Replays every seed and saved crash of fuzz/corpus/request through the request path's
// fuzz entry point, so the normal test run keeps them passing without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fuzz/request/request_fuzz_entry.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(RequestCorpusReplay, EveryFileRuns) {
  const std::vector<std::string> files = test::FuzzCorpusFiles("request");
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(std::filesystem::path(file).filename().string());
    const std::string bytes = test::ReadFile(file);
    EXPECT_EQ(FuzzCommandRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
}  // namespace tavrel
