// X11 screen capture with XGetImage of the root window. Calls Xlib only.
#include "platform/screen_capture.h"

#include <cassert>
#include <memory>
#include <utility>

#if TAVREL_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace tavrel {

uint32_t ScreenFrame::RgbAt(int x, int y) const {
  assert(x >= 0 && x < width && y >= 0 && y < height);
  const uint8_t* p = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

#if TAVREL_HAVE_X11
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Position of a channel given its mask (0x00ff0000 -> 16), and its width in bits.
int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = MaskShift(mask);
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool CaptureScreenX11(ScreenFrame* frame) {
  assert(frame != nullptr);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  const Window root = RootWindow(display.get(), screen);
  const int width = DisplayWidth(display.get(), screen);
  const int height = DisplayHeight(display.get(), screen);
  std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(display.get(), root, 0, 0, width, height, AllPlanes, ZPixmap));
  if (!image) return false;

  ScreenFrame out;
  out.width = width;
  out.height = height;
  out.bgrx.resize(static_cast<size_t>(width) * height * 4);
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xFF0000 && image->green_mask == 0x00FF00 &&
                      image->blue_mask == 0x0000FF;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &out.bgrx[static_cast<size_t>(y) * width * 4];
    if (direct) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(image->data) +
                           static_cast<size_t>(y) * image->bytes_per_line;
      for (int x = 0; x < width; ++x) {
        row[x * 4 + 0] = src[x * 4 + 0];
        row[x * 4 + 1] = src[x * 4 + 1];
        row[x * 4 + 2] = src[x * 4 + 2];
        row[x * 4 + 3] = 0;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image.get(), x, y);
        row[x * 4 + 0] = Channel(pixel, image->blue_mask);
        row[x * 4 + 1] = Channel(pixel, image->green_mask);
        row[x * 4 + 2] = Channel(pixel, image->red_mask);
        row[x * 4 + 3] = 0;
      }
    }
  }
  *frame = std::move(out);
  return true;
}

void InitXlibThreads() {
  XInitThreads();
}

#else

bool CaptureScreenX11(ScreenFrame* frame) {
  (void)frame;
  return false;
}

void InitXlibThreads() {}

#endif

}  // namespace tavrel
