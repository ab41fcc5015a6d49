// Replays every seed and saved crash of fuzz/corpus/request through the request path's
// fuzz entry point, so the normal test run keeps them passing without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fuzz/request/request_fuzz_entry.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(RequestCorpusReplay, EveryFileRuns) {
  const std::filesystem::path dir =
      std::filesystem::path(TAVREL_SOURCE_DIR) / "fuzz/corpus/request";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = test::ReadFile(file.string());
    EXPECT_EQ(FuzzCommandRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
}  // namespace tavrel
