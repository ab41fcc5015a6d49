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

#include <cstdlib>
#include <mutex>
#include <string>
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

  // Makes the segment and has the server attach it; false when MIT-SHM cannot be used.
  bool Attach(Display* display, int screen, int width, int height) {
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
    std::lock_guard<std::mutex> lock(shmErrorMu);
    shmDisplay = display;
    shmFailed = false;
    previousHandler = XSetErrorHandler(OnShmError);
    XShmAttach(display, &info_);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    shmDisplay = nullptr;
    attached_ = !shmFailed;
    return attached_;
  }

  // Reads the root window into the image; false when the server refused.
  bool Read(Window root) {
    assert(attached_);
    return XShmGetImage(display_, root, image_, 0, 0, AllPlanes);
  }

  XImage* image() const { return image_; }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

// Copies `image` (width x height) into `frame` as BGRX.
void CopyToFrame(const XImage& image, int width, int height, ScreenFrame* frame) {
  frame->width = width;
  frame->height = height;
  frame->bgrx.resize(static_cast<size_t>(width) * height * 4);
  const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                      image.red_mask == 0xFF0000 && image.green_mask == 0x00FF00 &&
                      image.blue_mask == 0x0000FF;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &frame->bgrx[static_cast<size_t>(y) * width * 4];
    if (direct) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(image.data) +
                           static_cast<size_t>(y) * image.bytes_per_line;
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
        const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), x, y);
        row[x * 4 + 0] = Channel(pixel, image.blue_mask);
        row[x * 4 + 1] = Channel(pixel, image.green_mask);
        row[x * 4 + 2] = Channel(pixel, image.red_mask);
        row[x * 4 + 3] = 0;
      }
    }
  }
}

// The connection and the shared image, kept from one capture to the next: opening a
// display and sharing a new 8 MB segment cost more than reading the screen itself. They
// are made again when DISPLAY or the screen's size has changed, and once more when a
// read through them fails. Guarded by its own mutex: one capture at a time.
class KeptCapture {
 public:
  bool Capture(ScreenFrame* frame) {
    std::lock_guard<std::mutex> lock(mu_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Open()) return false;
      int x, y;
      unsigned width, height, border, depth;
      Window rootReturn;
      if (!XGetGeometry(display_.get(), root_, &rootReturn, &x, &y, &width, &height, &border,
                        &depth)) {
        Reset();
        continue;
      }
      if (static_cast<int>(width) != width_ || static_cast<int>(height) != height_) {
        shm_.reset();
        shmTried_ = false;
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
      }
      if (!shmTried_) {
        shmTried_ = true;
        auto shm = std::make_unique<ShmImage>();
        if (shm->Attach(display_.get(), screen_, width_, height_)) shm_ = std::move(shm);
      }
      if (shm_) {
        if (shm_->Read(root_)) {
          CopyToFrame(*shm_->image(), width_, height_, frame);
          return true;
        }
        Reset();  // a connection that failed once is not trusted again
        continue;
      }
      std::unique_ptr<XImage, ImageDestroyer> copied(
          XGetImage(display_.get(), root_, 0, 0, width_, height_, AllPlanes, ZPixmap));
      if (copied) {
        CopyToFrame(*copied, width_, height_, frame);
        return true;
      }
      Reset();
    }
    return false;
  }

 private:
  bool Open() {
    const char* env = std::getenv("DISPLAY");
    const std::string name = env != nullptr ? env : "";
    if (display_ && name == displayName_) return true;
    Reset();
    display_.reset(XOpenDisplay(nullptr));
    if (!display_) return false;
    displayName_ = name;
    screen_ = DefaultScreen(display_.get());
    root_ = RootWindow(display_.get(), screen_);
    return true;
  }
  void Reset() {
    shm_.reset();  // before the display it was attached through
    display_.reset();
    shmTried_ = false;
    width_ = height_ = 0;
  }

  std::mutex mu_;
  // All guarded by mu_.
  std::unique_ptr<Display, DisplayCloser> display_;
  std::string displayName_;
  int screen_ = 0;
  Window root_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool shmTried_ = false;
  std::unique_ptr<ShmImage> shm_;
};

}  // namespace

bool CaptureScreenX11(ScreenFrame* frame) {
  assert(frame != nullptr);
  static KeptCapture* kept = new KeptCapture();  // never destroyed: threads may capture at exit
  ScreenFrame out;
  if (!kept->Capture(&out)) return false;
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
