// The screen snapshot (see snapshot.h). Calls the capture source, the bitmap writer, the
// converter library and the regular-file reads of platform/.
#include "server/snapshot.h"

#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/regular_file.h"

#include "server/jpeg_converter.h"
#include "server/reply_texts.h"
#include "server/screen_source.h"
#include "server/snapshot_bitmap.h"

namespace tavrel {
namespace {

// Both file names are shared by every snapshot: one at a time.
std::mutex snapshotMu;

}  // namespace

bool MakeSnapshotPicture(const std::string& bmpFile, const std::string& jpgFile,
                         const std::vector<std::string>& converterCandidates,
                         std::string* picture) {
  std::lock_guard<std::mutex> lock(snapshotMu);
  picture->clear();
  {
    CapturedScreen screen;
    if (!CaptureScreen(&screen)) return false;
    if (screen.width <= 0 || screen.height <= 0 ||
        (screen.bitsPerPixel != 24 && screen.bitsPerPixel != 32) ||
        screen.pixels.size() < screen.stride * static_cast<size_t>(screen.height)) {
      return false;
    }
    if (!WriteSnapshotBitmap(bmpFile, screen.width, screen.height, screen.bitsPerPixel,
                             screen.pixels.data(), screen.stride)) {
      return false;
    }
  }
  std::remove(jpgFile.c_str());
  {
    CJpegConverter converter(converterCandidates);
    if (!converter.Convert(bmpFile, jpgFile)) return false;
  }
  // Read like any working file: a link or a FIFO at the picture's name is no picture.
  return ReadRegularFile(jpgFile, Links::kRefuse, std::numeric_limits<size_t>::max(), picture) ==
             0 &&
         !picture->empty();
}

std::string SnapshotReplyHeader(const std::string& gmtDate, int64_t now,
                                const std::string& localAddress, size_t length) {
  return "HTTP/1.0 200 OK\r\nDate: " + gmtDate + "\r\nCurrentDate: " + reply::FormatDateLine(now) +
         "Host: " + localAddress +
         "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: Close\r\n\r\n";
}

}  // namespace tavrel
