// One pixel of the X screen, read straight from the server (XGetImage of 1x1), for the
// probes that time when something appears on the screen. Not thread-safe: one Display
// per thread.
#ifndef TAVREL_BENCH_APP_SCREEN_PIXEL_H_
#define TAVREL_BENCH_APP_SCREEN_PIXEL_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

namespace tavrel::bench {

// Where the probes look: the middle column, a tenth of the way down, where a page's
// background shows rather than its centred content.
inline void SamplePoint(Display* d, int* x, int* y) {
  *x = DisplayWidth(d, DefaultScreen(d)) / 2;
  *y = DisplayHeight(d, DefaultScreen(d)) / 10;
}

// The pixel at (x, y) as 0xRRGGBB (a 24-bit TrueColor screen); 0 when it cannot be read.
inline uint32_t PixelAt(Display* d, int x, int y) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return static_cast<uint32_t>(p & 0xFFFFFF);
}

// True when every channel of `a` lies within `tolerance` of `b`'s (JPEG-free screen
// pixels match exactly; the tolerance covers colour management and dithering).
inline bool Near(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace tavrel::bench

#endif  // TAVREL_BENCH_APP_SCREEN_PIXEL_H_
