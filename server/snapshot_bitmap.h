// The snapshot's bitmap file: a 54-byte header (14-byte file header, 40-byte information
// header, no colour table) and the pixel rows bottom row first, each padded to a multiple
// of 4 bytes. Width, height and bits per pixel are those of the captured screen.
//
// Pure functions; thread-safe. Called by the snapshot command (snapshot.cc).
#ifndef TAVREL_SERVER_SNAPSHOT_BITMAP_H_
#define TAVREL_SERVER_SNAPSHOT_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr size_t kBitmapHeaderSize = 54;

// Bytes of one stored row: width × bits per pixel rounded up to 32 bits.
size_t BitmapRowSize(int width, int bitsPerPixel);

// The 54 header bytes for an image of that size and depth.
std::string BitmapHeader(int width, int height, int bitsPerPixel);

// Writes the bitmap file at `path` (created or truncated) from `height` rows of
// `topDownRows`, the top row first, `stride` bytes apart, each holding at least
// width × bitsPerPixel / 8 bytes. Returns false when the file cannot be written
// completely. Preconditions: width > 0, height > 0, bitsPerPixel is 24 or 32.
bool WriteSnapshotBitmap(const std::string& path, int width, int height, int bitsPerPixel,
                         const uint8_t* topDownRows, size_t stride);

}  // namespace tavrel

#endif  // TAVREL_SERVER_SNAPSHOT_BITMAP_H_
