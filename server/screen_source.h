// Where the snapshot gets the screen from: a capture source that start-up chooses once
// for the way the terminal runs. The source the process starts with is the headless one
// (a black 1920 x 1080 frame at 32 bits, what a terminal without a display "shows"); a
// terminal whose window runs on X11 installs CaptureX11RootWindow; one whose window runs
// on Wayland (no client may read that screen) installs a source that asks the web view
// for its own picture at the window's size (start-up adapts the view's frame with
// TakeScreenFrame); tests install their own frames. Every source gives the same 32-bit
// layout, so the bitmap file is the same in every case.
//
// Thread-safe: the source is swapped and called under a mutex of its own, so a snapshot
// never sees a half-set source. Called by the snapshot (snapshot.cc) and by start-up;
// calls platform/screen_capture for X11.
#ifndef TAVREL_SERVER_SCREEN_SOURCE_H_
#define TAVREL_SERVER_SCREEN_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/screen_capture.h"

namespace tavrel {

// The size of the headless terminal's screen.
inline constexpr int kHeadlessScreenWidth = 1920;
inline constexpr int kHeadlessScreenHeight = 1080;

// One captured screen: `height` rows, the top row first, `stride` bytes apart, each
// holding `width` pixels of `bitsPerPixel` (24: B, G, R; 32: B, G, R, unused).
struct CapturedScreen {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  size_t stride = 0;
  std::vector<uint8_t> pixels;  // at least stride * height bytes
};

// Fills the frame and returns true, or returns false when no screen can be had.
using ScreenCaptureSource = std::function<bool(CapturedScreen*)>;

// Installs `source` for every later capture; an empty function restores the headless
// source.
void SetScreenCaptureSource(ScreenCaptureSource source);

// Captures with the installed source. Precondition: screen != nullptr.
bool CaptureScreen(CapturedScreen* screen);

// The headless source: black, kHeadlessScreenWidth x kHeadlessScreenHeight, 32 bits.
bool CaptureBlackScreen(CapturedScreen* screen);

// Moves a 32-bit BGRX frame (platform/screen_capture.h, what the X11 capture and the web
// view give) into `screen` and returns true; false (screen untouched) for an empty frame.
// Precondition: screen != nullptr.
bool TakeScreenFrame(ScreenFrame&& frame, CapturedScreen* screen);

// The X11 source: the root window of the DISPLAY of the environment, 32 bits (BGRX).
// False without an X display.
bool CaptureX11RootWindow(CapturedScreen* screen);

}  // namespace tavrel

#endif  // TAVREL_SERVER_SCREEN_SOURCE_H_
