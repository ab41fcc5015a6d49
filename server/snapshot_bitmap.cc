// Writing the snapshot's bitmap file (layout in snapshot_bitmap.h).
#include "server/snapshot_bitmap.h"

#include <errno.h>
#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cassert>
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

// Writes every piece in order, at most IOV_MAX of them a call, whatever the calls take.
// Returns 0 or the errno of the failed write.
int WriteGathered(const FileDescriptor& fd, iovec* pieces, size_t count) {
  while (count > 0) {
    const int batch = static_cast<int>(std::min<size_t>(count, IOV_MAX));
    const ssize_t n = writev(fd.get(), pieces, batch);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (n == 0) return EIO;
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (done > 0) {  // a piece written in part
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return 0;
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
  // The rows go out straight from the capture, bottom row first, gathered into few
  // writes; a row's padding (at most 3 bytes) comes from a zero block.
  static constexpr uint8_t kZeros[4] = {};
  std::vector<iovec> pieces;
  pieces.reserve(1 + static_cast<size_t>(height) * (rowSize > used ? 2 : 1));
  pieces.push_back({const_cast<char*>(header.data()), header.size()});
  for (int y = height - 1; y >= 0; --y) {
    pieces.push_back({const_cast<uint8_t*>(topDownRows + static_cast<size_t>(y) * stride), used});
    if (rowSize > used) pieces.push_back({const_cast<uint8_t*>(kZeros), rowSize - used});
  }
  if (WriteGathered(fd, pieces.data(), pieces.size()) != 0) return false;
  const uint64_t total = header.size() + rowSize * static_cast<uint64_t>(height);
  return ResizeFile(fd, total) == 0 && fd.Close() == 0;
}

}  // namespace tavrel
