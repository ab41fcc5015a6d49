// X11 screen capture of the root window: through a shared-memory image (MIT-SHM) when the
// display offers it, else with XGetImage. Calls Xlib and its MIT-SHM extension only.
#include "platform/screen_capture.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#if TAVREL_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <mutex>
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

// MIT-SHM: the server writes the screen straight into memory shared with us, instead of
// sending 8 MB through the socket. Attaching fails on a display that cannot share our
// memory (another machine, another IPC namespace); that failure arrives as an X error,
// which is caught for our display only while the attach is checked (errors of other
// displays, such as the window's, go on to the handler that was installed).
std::mutex shmErrorMu;
Display* shmDisplay = nullptr;  // guarded by shmErrorMu
bool shmFailed = false;         // guarded by shmErrorMu
XErrorHandler previousHandler = nullptr;

int OnShmError(Display* display, XErrorEvent* event) {
  if (display == shmDisplay) {
    shmFailed = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

// A shared-memory image of the whole root window, detached and removed when destroyed.
class ShmImage {
 public:
  ShmImage() = default;
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;
  ~ShmImage() {
    if (attached_) XShmDetach(display_, &info_);
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the shared segment, not Xlib's to free
      XDestroyImage(image_);
    }
  }

  // Reads the root window into the image; false when MIT-SHM cannot be used.
  bool Capture(Display* display, int screen, Window root, int width, int height) {
    display_ = display;
    if (!XShmQueryExtension(display)) return false;
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &info_, width, height);
    if (image_ == nullptr) return false;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height,
                         IPC_CREAT | 0600);
    if (info_.shmid < 0) return false;
    void* at = shmat(info_.shmid, nullptr, 0);
    shmctl(info_.shmid, IPC_RMID, nullptr);  // freed once both sides have detached
    if (at == reinterpret_cast<void*>(-1)) return false;
    info_.shmaddr = static_cast<char*>(at);
    image_->data = info_.shmaddr;
    info_.readOnly = False;
    {
      std::lock_guard<std::mutex> lock(shmErrorMu);
      shmDisplay = display;
      shmFailed = false;
      previousHandler = XSetErrorHandler(OnShmError);
      XShmAttach(display, &info_);
      XSync(display, False);
      XSetErrorHandler(previousHandler);
      shmDisplay = nullptr;
      attached_ = !shmFailed;
    }
    if (!attached_ || !XShmGetImage(display, root, image_, 0, 0, AllPlanes)) return false;
#ifdef MADV_POPULATE_READ
    // The server has filled the pages; mapping them in one call beats a fault for each.
    madvise(info_.shmaddr, static_cast<size_t>(image_->bytes_per_line) * image_->height,
            MADV_POPULATE_READ);
#endif
    return true;
  }
  XImage* image() const {
    return image_;
  }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

}  // namespace

bool CaptureScreenX11(ScreenFrame* frame) {
  assert(frame != nullptr);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  const Window root = RootWindow(display.get(), screen);
  const int width = DisplayWidth(display.get(), screen);
  const int height = DisplayHeight(display.get(), screen);
  ShmImage shared;
  std::unique_ptr<XImage, ImageDestroyer> copied;
  XImage* image = nullptr;
  if (shared.Capture(display.get(), screen, root, width, height)) {
    image = shared.image();
  } else {
    copied.reset(XGetImage(display.get(), root, 0, 0, width, height, AllPlanes, ZPixmap));
    image = copied.get();
  }
  if (image == nullptr) return false;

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
      // Whole pixels with the fourth byte cleared: the loop the compiler vectorizes.
      for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, src + x * 4, 4);
        // B, G, R kept, the fourth byte (the highest on a little-endian host) cleared.
        pixel &= std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
        std::memcpy(row + x * 4, &pixel, 4);
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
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
