// The snapshot's capture sources (see screen_source.h).
#include "server/screen_source.h"

#include <cassert>
#include <mutex>
#include <utility>

#include "platform/screen_capture.h"

namespace tavrel {
namespace {

// Keeps one installed capture callback behind its own mutex and sends every capture through it,
// falling back to a black headless frame while the callback is empty. TakeScreenFrame checks a
// BGRX frame and moves it into the screen, and the X11 source chains the platform capture into it.
// Swapping waits for a running capture to finish, because the lock is held for the whole call.
std::mutex sourceMu;
ScreenCaptureSource& InstalledSource() {
  static ScreenCaptureSource source;  // guarded by sourceMu; empty: headless
  return source;
}

}  // namespace

void SetScreenCaptureSource(ScreenCaptureSource source) {
  std::lock_guard<std::mutex> lock(sourceMu);
  InstalledSource() = std::move(source);
}

bool CaptureScreen(CapturedScreen* screen) {
  assert(screen != nullptr);
  std::lock_guard<std::mutex> lock(sourceMu);
  const ScreenCaptureSource& source = InstalledSource();
  // The lock is held while the source runs, so a source must not call SetScreenCaptureSource or
  // CaptureScreen: std::mutex is not recursive.
  return source ? source(screen) : CaptureBlackScreen(screen);
}

bool CaptureBlackScreen(CapturedScreen* screen) {
  assert(screen != nullptr);
  screen->width = kHeadlessScreenWidth;
  screen->height = kHeadlessScreenHeight;
  screen->bitsPerPixel = 32;
  screen->stride = static_cast<size_t>(kHeadlessScreenWidth) * 4;
  screen->pixels.assign(screen->stride * kHeadlessScreenHeight, 0);
  return true;
}

bool TakeScreenFrame(ScreenFrame&& frame, CapturedScreen* screen) {
  assert(screen != nullptr);
  const size_t stride = static_cast<size_t>(frame.width) * 4;
  // For width 1920 the stride is 7680 bytes, so 1080 rows need 8294400 bytes. A shorter frame is
  // refused and the screen is left untouched.
  if (frame.width <= 0 || frame.height <= 0 || frame.bgrx.size() < stride * frame.height) {
    return false;
  }
  screen->width = frame.width;
  screen->height = frame.height;
  screen->bitsPerPixel = 32;
  screen->stride = stride;
  screen->pixels = std::move(frame.bgrx);
  return true;
}

bool CaptureX11RootWindow(CapturedScreen* screen) {
  assert(screen != nullptr);
  ScreenFrame frame;
  // If the X11 capture fails, && stops there and TakeScreenFrame is never called.
  return CaptureScreenX11(&frame) && TakeScreenFrame(std::move(frame), screen);
}

}  // namespace tavrel
