// Writing the snapshot's bitmap file (layout in snapshot_bitmap.h).
#include "server/snapshot_bitmap.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"

namespace tavrel {
namespace {

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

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
  // The file is overwritten in place and cut to its size afterwards rather than truncated
  // first: on ext4, truncating a file of the previous snapshot makes its close wait for a
  // write-back, which costs more than the whole picture. The bytes are the same. A link,
  // FIFO or device planted at the path is replaced by a new file, never written through.
  FileDescriptor fd;
  if (OpenFileForWriting(path, &fd) != 0) return false;
  const std::string header = BitmapHeader(width, height, bitsPerPixel);
  const size_t rowSize = BitmapRowSize(width, bitsPerPixel);
  const size_t used = static_cast<size_t>(width) * (bitsPerPixel / 8);
  // Rows go out through one staging buffer of whole rows (the padding bytes stay 0).
  constexpr size_t kStagingBytes = 1 << 20;
  const size_t rowsPerWrite = std::max<size_t>(1, kStagingBytes / rowSize);
  std::vector<uint8_t> staging(rowsPerWrite * rowSize, 0);
  if (WriteAll(fd, header.data(), header.size()) != 0) return false;
  int y = height - 1;
  while (y >= 0) {
    size_t rows = 0;
    for (; rows < rowsPerWrite && y >= 0; ++rows, --y) {
      std::memcpy(staging.data() + rows * rowSize, topDownRows + static_cast<size_t>(y) * stride,
                  used);
    }
    if (WriteAll(fd, staging.data(), rows * rowSize) != 0) return false;
  }
  const uint64_t total = header.size() + rowSize * static_cast<uint64_t>(height);
  return ResizeFile(fd, total) == 0 && fd.Close() == 0;
}

}  // namespace tavrel
