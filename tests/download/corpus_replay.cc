// Replays every seed and saved crash of fuzz/corpus/download through the downloader's
// fuzz entry point, so the normal test run keeps them passing without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/download/http_fuzz_entry.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(DownloadCorpusReplay, EveryFileRuns) {
  const std::vector<std::string> files = test::FuzzCorpusFiles("download");
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(std::filesystem::path(file).filename().string());
    const std::string bytes = test::ReadFile(file);
    EXPECT_EQ(FuzzHttpDownloadInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
  }
}

}  // namespace
}  // namespace tavrel
