// Screen captures for the GUI tests, taken in-process through the terminal's own X11
// capture (platform/screen_capture), so the tests need no picture programs. A capture can
// be kept as a PNG file (written through GdkPixbuf, which GTK brings) to look at after a
// failure. Header-only; for test executables that link GTK.
#ifndef TAVREL_TESTS_SUPPORT_SCREEN_SHOT_H_
#define TAVREL_TESTS_SUPPORT_SCREEN_SHOT_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace tavrel::test {

// Writes `frame` as a PNG file at `pngPath`. Returns false when it cannot be written.
inline bool SaveFramePng(const ScreenFrame& frame, const std::string& pngPath) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  std::vector<guchar> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (size_t px = 0, n = rgb.size() / 3; px < n; ++px) {
    rgb[px * 3] = frame.bgrx[px * 4 + 2];
    rgb[px * 3 + 1] = frame.bgrx[px * 4 + 1];
    rgb[px * 3 + 2] = frame.bgrx[px * 4];
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, frame.width, frame.height,
                               frame.width * 3, nullptr, nullptr);
  if (pixbuf == nullptr) return false;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, pngPath.c_str(), "png", &error, nullptr);
  if (error != nullptr) g_error_free(error);
  g_object_unref(pixbuf);
  return saved;
}

// A capture of the whole screen, kept in memory for pixel checks. When the environment
// names a folder in TAVREL_GUI_CAPTURE_DIR, captures given a name are also kept there as
// PNG files (scripts/test.sh sets it), so a failed check can be looked at afterwards.
class ScreenShot {
 public:
  // Captures the screen; with a `name`, also keeps it (see Keep). Returns false when there
  // is no X display or the capture fails.
  bool Take(const std::string& name = "") {
    if (!CaptureScreenX11(&frame_)) return false;
    if (!name.empty()) Keep(name);
    return true;
  }

  // Saves the last capture as <TAVREL_GUI_CAPTURE_DIR>/<name>.png. Returns a note for a
  // failure message: where the picture is, or "" when it was not kept.
  std::string Keep(const std::string& name) const {
    const char* dir = std::getenv("TAVREL_GUI_CAPTURE_DIR");
    if (dir == nullptr || *dir == '\0') return "";
    const std::string path = std::string(dir) + "/" + name + ".png";
    return SaveFramePng(frame_, path) ? " (screen kept in " + path + ")" : "";
  }

  // "r,g,b" of the pixel at (x, y) in decimal, "" outside the capture.
  std::string PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= frame_.width || y >= frame_.height) return "";
    const uint32_t rgb = frame_.RgbAt(x, y);
    return std::to_string(rgb >> 16) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
           std::to_string(rgb & 0xFF);
  }

  const ScreenFrame& frame() const { return frame_; }

 private:
  ScreenFrame frame_;
};

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_SUPPORT_SCREEN_SHOT_H_
