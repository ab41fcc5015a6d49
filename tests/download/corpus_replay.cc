// Replays every seed and saved crash of fuzz/corpus/download through the downloader's
// fuzz entry point, so the normal test run keeps them passing without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/download/http_fuzz_entry.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(DownloadCorpusReplay, EveryFileRuns) {
  const std::filesystem::path dir =
      std::filesystem::path(TAVREL_SOURCE_DIR) / "fuzz/corpus/download";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = test::ReadFile(entry.path().string());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(FuzzHttpDownloadInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tavrel
