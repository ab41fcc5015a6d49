// The snapshot's bitmap file layout, byte for byte, for the screen sizes that matter.
#include "server/snapshot_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}

TEST(SnapshotBitmap, LayoutForScreenSizes) {
  struct Case {
    int width, height, bits;
    size_t rowSize, fileSize;
  } cases[] = {
      {1920, 1080, 32, 7680, 8294454},
      {1366, 768, 24, 4100, 54 + 4100 * 768},
      {1, 1, 24, 4, 58},
      {3, 2, 24, 12, 54 + 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int bpp = c.bits / 8;
    const size_t stride = static_cast<size_t>(c.width) * bpp + 8;  // capture rows may be wider
    std::vector<uint8_t> pixels(stride * c.height, 0xEE);
    // Mark each row's first pixel with its row number (top row 0).
    for (int y = 0; y < c.height; ++y) pixels[y * stride] = static_cast<uint8_t>(y & 0xFF);
    test::TempDir dir;
    const std::string path = dir / "shot.bmp";
    ASSERT_TRUE(WriteSnapshotBitmap(path, c.width, c.height, c.bits, pixels.data(), stride));
    const std::string f = test::ReadFile(path);
    ASSERT_EQ(f.size(), c.fileSize);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(Le32(f, 2), c.fileSize);
    EXPECT_EQ(Le32(f, 6), 0u);
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(Le32(f, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(Le16(f, 26), 1);
    EXPECT_EQ(Le16(f, 28), c.bits);
    EXPECT_EQ(Le32(f, 30), 0u);
    EXPECT_EQ(Le32(f, 34), c.rowSize * c.height);
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(f, at), 0u);
    // Bottom row first; padding bytes zero.
    for (int stored = 0; stored < c.height; ++stored) {
      const size_t row = 54 + stored * c.rowSize;
      EXPECT_EQ(static_cast<uint8_t>(f[row]), static_cast<uint8_t>((c.height - 1 - stored) & 0xFF));
      for (size_t p = static_cast<size_t>(c.width) * bpp; p < c.rowSize; ++p)
        ASSERT_EQ(f[row + p], '\0');
    }
  }
}

TEST(SnapshotBitmap, ASmallerScreenReplacesTheWholePreviousFile) {
  test::TempDir dir;
  const std::string path = dir / "shot.bmp";
  std::vector<uint8_t> big(64 * 4 * 64, 0xAB), small(2 * 3 * 2, 0x11);
  ASSERT_TRUE(WriteSnapshotBitmap(path, 64, 64, 32, big.data(), 64 * 4));
  ASSERT_TRUE(WriteSnapshotBitmap(path, 2, 2, 24, small.data(), 2 * 3));
  const std::string f = test::ReadFile(path);
  ASSERT_EQ(f.size(), 54u + 8u * 2u);
  EXPECT_EQ(f.substr(54), std::string("\x11\x11\x11\x11\x11\x11\0\0", 8) +
                              std::string("\x11\x11\x11\x11\x11\x11\0\0", 8));
}

TEST(SnapshotBitmap, UnwritablePathFails) {
  test::TempDir dir;
  uint8_t px[4] = {};
  EXPECT_FALSE(WriteSnapshotBitmap(dir / "no/such/dir.bmp", 1, 1, 32, px, 4));
}

}  // namespace
}  // namespace tavrel
