// Writing the snapshot's bitmap file (layout in snapshot_bitmap.h).
#include "server/snapshot_bitmap.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tavrel {
namespace {

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

size_t BitmapRowSize(int width, int bitsPerPixel) {
  return ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

std::string BitmapHeader(int width, int height, int bitsPerPixel) {
  const uint32_t image = static_cast<uint32_t>(BitmapRowSize(width, bitsPerPixel) * height);
  std::string h(kBitmapHeaderSize, '\0');
  Put16(&h, 0, 0x4D42);  // "BM"
  Put32(&h, 2, image + static_cast<uint32_t>(kBitmapHeaderSize));
  Put32(&h, 10, static_cast<uint32_t>(kBitmapHeaderSize));
  Put32(&h, 14, 40);
  Put32(&h, 18, static_cast<uint32_t>(width));
  Put32(&h, 22, static_cast<uint32_t>(height));  // positive: rows stored bottom-up
  Put16(&h, 26, 1);
  Put16(&h, 28, static_cast<uint16_t>(bitsPerPixel));
  Put32(&h, 34, image);  // compression 0 at 30; resolutions and colours stay 0
  return h;
}

bool WriteSnapshotBitmap(const std::string& path, int width, int height, int bitsPerPixel,
                         const uint8_t* topDownRows, size_t stride) {
  assert(width > 0 && height > 0 && (bitsPerPixel == 24 || bitsPerPixel == 32));
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "w+be"));
  if (!f) return false;
  const std::string header = BitmapHeader(width, height, bitsPerPixel);
  if (std::fwrite(header.data(), 1, header.size(), f.get()) != header.size()) return false;
  const size_t rowSize = BitmapRowSize(width, bitsPerPixel);
  const size_t used = static_cast<size_t>(width) * (bitsPerPixel / 8);
  std::vector<uint8_t> row(rowSize, 0);  // the padding bytes stay 0
  for (int y = height - 1; y >= 0; --y) {
    std::memcpy(row.data(), topDownRows + static_cast<size_t>(y) * stride, used);
    if (std::fwrite(row.data(), 1, rowSize, f.get()) != rowSize) return false;
  }
  return std::fclose(f.release()) == 0;
}

}  // namespace tavrel
