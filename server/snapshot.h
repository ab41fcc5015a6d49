// The screen snapshot: the screen captured (screen_source.h) into the bitmap file
// (snapshot_bitmap.h), converted by libjpgdll.so (jpeg_converter.h) into the picture
// file, and the picture's bytes with the header lines of the HTTP/1.0 reply.
//
// Both files are named after the local address and shared by every snapshot, so
// MakeSnapshotPicture serialises snapshots with a mutex of its own. The previous picture
// file is removed before the conversion: a stale picture is never sent as the current screen.
//
// Thread-safe. Called by the snapshot command (snapshot_command.cc) and tests.
#ifndef TAVREL_SERVER_SNAPSHOT_H_
#define TAVREL_SERVER_SNAPSHOT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// Captures the screen, writes `bmpFile`, converts it to `jpgFile` with the first of
// `converterCandidates` that loads (the library is loaded and unloaded within this call)
// and reads the picture into `*picture`. False when the screen cannot be captured, the
// bitmap cannot be written, no library or no "BmpToJpg" is found, or the picture file is
// missing or empty afterwards. The paths are file-system (UTF-8) paths.
bool MakeSnapshotPicture(const std::string& bmpFile, const std::string& jpgFile,
                         const std::vector<std::string>& converterCandidates, std::string* picture);

// The reply header of a picture of `length` bytes:
//   "HTTP/1.0 200 OK\r\n"
//   "Date: " + gmtDate + "\r\n"                      (the connection thread's start)
//   "CurrentDate: " + local `now` "%Y-%m-%d %H:%M:%S" + "\r\n"
//   "Host: " + localAddress + "\r\n"
//   "Content-Type: image/jpeg\r\n"
//   "Content-Length: " + length + "\r\n"
//   "Connection: Close\r\n\r\n"
std::string SnapshotReplyHeader(const std::string& gmtDate, int64_t now,
                                const std::string& localAddress, size_t length);

}  // namespace tavrel

#endif  // TAVREL_SERVER_SNAPSHOT_H_
