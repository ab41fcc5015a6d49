// libjpgdll.so through dlopen, as the snapshot uses it: bitmaps of both depths convert to
// JPEGs of the same size and colour; broken inputs fail without ending the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using BmpToJpgFn = int (*)(char*, char*);

// Every test reopens the library with RTLD_NOW, so a symbol that cannot be resolved fails the load
// here instead of partway through a conversion. The ASSERTs in SetUp stop the test body before it
// can call a null fn_.
class BmpToJpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(test::BinPath("libjpgdll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    fn_ = reinterpret_cast<BmpToJpgFn>(dlsym(handle_, "BmpToJpg"));
    ASSERT_NE(fn_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  // The entry point takes non-const char*, so both paths are copied into local strings and the
  // caller's strings are never handed to it.
  int Convert(const std::string& bmp, const std::string& jpg) {
    std::string a = bmp, b = jpg;
    return fn_(a.data(), b.data());
  }

  void* handle_ = nullptr;
  BmpToJpgFn fn_ = nullptr;
  test::TempDir dir_;
};

// Writes v little-endian into four bytes that must already exist: v = 54 at offset 10 becomes 0x36
// 0x00 0x00 0x00.
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bitmap in the snapshot's layout, filled with one BGR colour.
std::string MakeBitmap(int width, int height, int bits, uint8_t b, uint8_t g, uint8_t r) {
  // Each row is padded to a multiple of 4 bytes. For 1366 pixels at 24 bits: (32784 + 31) / 32 =
  // 1025 words, so 4100 bytes for 4098 bytes of pixels. For 3 pixels at 32 bits: 12 bytes, no
  // padding.
  const size_t row = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t image = row * height;
  // 54 is the 14-byte file header plus the 40-byte info header. Offset 10 points past both, and
  // offset 14 holds the info header's size.
  std::string s(54 + image, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(&s, 2, static_cast<uint32_t>(image + 54));
  Put32(&s, 10, 54);
  Put32(&s, 14, 40);
  Put32(&s, 18, static_cast<uint32_t>(width));
  Put32(&s, 22, static_cast<uint32_t>(height));
  // Planes at 26, depth at 28 and image size at 34 are set. Compression at 30 stays zero from the
  // fill.
  s[26] = 1;
  s[28] = static_cast<char>(bits);
  Put32(&s, 34, static_cast<uint32_t>(image));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At 32 bits the fourth byte of each pixel is left zero. Only the first three bytes are
      // written, in blue, green, red order.
      size_t p = 54 + y * row + x * (bits / 8);
      s[p] = static_cast<char>(b);
      s[p + 1] = static_cast<char>(g);
      s[p + 2] = static_cast<char>(r);
    }
  }
  return s;
}

struct Decoded {
  int width = 0, height = 0;
  int r = 0, g = 0, b = 0;  // centre pixel
};

// Decodes the whole JPEG from memory as RGB and keeps only the size and the centre pixel. It
// returns false only for a header that is not OK.
bool Decode(const std::string& jpeg, Decoded* out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  std::string row(cinfo.output_width * 3, '\0');
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = reinterpret_cast<JSAMPROW>(row.data());
    const JDIMENSION line = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &p, 1);
    // The scanline number is taken before the read, because jpeg_read_scanlines advances
    // output_scanline. For 1080 rows, row 540 is kept, at column 960.
    if (static_cast<int>(line) == out->height / 2) {
      const size_t c = (out->width / 2) * 3;
      out->r = static_cast<unsigned char>(row[c]);
      out->g = static_cast<unsigned char>(row[c + 1]);
      out->b = static_cast<unsigned char>(row[c + 2]);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The three channels are given different values, so swapping red and blue fails the check. The
// tolerance of 12 allows for JPEG loss.
TEST_F(BmpToJpgTest, ConvertsBothDepthsKeepingSizeAndColour) {
  struct Case {
    int width, height, bits;
  } cases[] = {{1920, 1080, 32}, {1366, 768, 24}, {1, 1, 24}, {3, 2, 32}};
  for (const auto& c : cases) {
    const std::string bmp = dir_ / "s.bmp", jpg = dir_ / "s.jpg";
    ASSERT_TRUE(test::WriteFile(bmp, MakeBitmap(c.width, c.height, c.bits, 0x20, 0x40, 0xE0)));
    ASSERT_EQ(Convert(bmp, jpg), 0) << c.width << "x" << c.height << "x" << c.bits;
    Decoded d;
    ASSERT_TRUE(Decode(test::ReadFile(jpg), &d));
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_NEAR(d.r, 0xE0, 12);  // the BMP is BGR: red is the third byte
    EXPECT_NEAR(d.g, 0x40, 12);
    EXPECT_NEAR(d.b, 0x20, 12);
  }
}

TEST_F(BmpToJpgTest, BrokenInputsFailAndLeaveNoPicture) {
  std::string good = MakeBitmap(4, 4, 24, 1, 2, 3);
  std::string wrongDepth = good;
  wrongDepth[28] = 8;
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string hugeHeight = good;
  // The declared height far exceeds the 4x4 pixel data that follows the header.
  Put32(&hugeHeight, 22, 0x7FFFFFFF);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 54)},
      {"truncated pixels", good.substr(0, good.size() - 1)},
      {"8 bits", wrongDepth},
      {"not BM", badMagic},
      {"absurd height", hugeHeight},
  };
  for (const auto& c : cases) {
    const std::string bmp = dir_ / "b.bmp", jpg = dir_ / "b.jpg";
    // The output from the previous case is removed first, so FileExists tests only what this
    // conversion left behind.
    std::remove(jpg.c_str());
    ASSERT_TRUE(test::WriteFile(bmp, c.bytes));
    EXPECT_NE(Convert(bmp, jpg), 0) << c.name;
    EXPECT_FALSE(test::FileExists(jpg)) << c.name;
  }
  // A path that cannot be opened must also give a non-zero result.
  EXPECT_NE(Convert(dir_ / "missing.bmp", dir_ / "m.jpg"), 0);
  EXPECT_NE(Convert(dir_ / "ok.bmp", dir_ / "no/such/dir/x.jpg"), 0);
}

}  // namespace
}  // namespace tavrel
