// Whole-screen capture on X11: the root window's pixels as a 32-bit BGRX frame (blue,
// green, red, one unused byte per pixel, rows top to bottom), the layout libjpeg reads as
// JCS_EXT_BGRX and a 32-bit bitmap file stores bottom-up.
//
// The capture keeps its own X connection (XOpenDisplay(nullptr), the DISPLAY of the
// environment) and, where MIT-SHM works, one shared-memory image of the screen's size
// (about 8 MB at 1920x1080) from one call to the next, because opening a display and
// sharing a new segment each time cost several times more than reading the screen. Both
// are made again when DISPLAY or the screen's size changes or a read fails. Any thread may
// capture (one at a time); the program calls XInitThreads() first in main. Called by the
// snapshot command and the GUI tests.
#ifndef TAVREL_PLATFORM_SCREEN_CAPTURE_H_
#define TAVREL_PLATFORM_SCREEN_CAPTURE_H_

#include <cstdint>
#include <vector>

namespace tavrel {

struct ScreenFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgrx;  // width * height * 4 bytes, row after row from the top

  // The pixel at (x, y) as 0xRRGGBB. Precondition: inside the frame.
  uint32_t RgbAt(int x, int y) const;
};

// Captures the whole screen of the default X display into `frame`. Returns false (frame
// untouched) when there is no X display, X support is not built in, or the image cannot
// be read. Thread-safe.
bool CaptureScreenX11(ScreenFrame* frame);

// Makes Xlib safe for several threads (XInitThreads). Call first in main, before any
// other X or GTK call; does nothing in a build without X11.
void InitXlibThreads();

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_SCREEN_CAPTURE_H_
