// BmpToJpg: the snapshot's bitmap file to a baseline JPEG file.
//
// Maps the bitmap file (header checked against the file size), then compresses it row by
// row, top row first, straight from the bitmap's BGR/BGRX bytes
// (libjpeg-turbo's extended colour spaces). libjpeg reports fatal errors through an error
// manager that jumps back here, so a broken input never ends the process.
#include <fcntl.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

constexpr int kQuality = 85;             // good enough to read text on a screen shot
constexpr uint32_t kHeaderSize = 54;     // 14-byte file header + 40-byte info header
constexpr int64_t kMaxPixels = 1 << 28;  // refuse absurd sizes instead of allocating them

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Bitmap {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  size_t rowSize = 0;
  const unsigned char* pixels = nullptr;  // rows bottom-up, as in the file
};

// The bitmap file mapped read-only: the pixels are compressed straight from the page
// cache, with no copy of the file into memory of our own.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  bool Map(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
      size_ = static_cast<size_t>(st.st_size);
      void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      ok = p != MAP_FAILED;
      data_ = ok ? static_cast<unsigned char*>(p) : nullptr;
    }
    close(fd);
    return ok;
  }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Reads the header of the mapped file; the pixels must all lie inside the file.
bool ReadBitmap(const MappedFile& file, Bitmap* bmp) {
  if (file.size() < kHeaderSize) return false;
  const unsigned char* h = file.data();
  if (h[0] != 'B' || h[1] != 'M') return false;
  const uint32_t offset = Le32(h + 10);
  const int32_t width = static_cast<int32_t>(Le32(h + 18));
  const int32_t height = static_cast<int32_t>(Le32(h + 22));
  const uint16_t bits = Le16(h + 28);
  const uint32_t compression = Le32(h + 30);
  if (offset != kHeaderSize || width <= 0 || height <= 0 || compression != 0 ||
      (bits != 24 && bits != 32) || static_cast<int64_t>(width) * height > kMaxPixels) {
    return false;
  }
  bmp->width = width;
  bmp->height = height;
  bmp->bytesPerPixel = bits / 8;
  bmp->rowSize = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  if (file.size() - kHeaderSize < bmp->rowSize * static_cast<size_t>(height)) return false;
  bmp->pixels = h + kHeaderSize;
  return true;
}

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

void SilenceJpegMessage(j_common_ptr) {}

// Compresses `bmp` into `out`. Returns false when libjpeg failed.
bool Compress(const Bitmap& bmp, FILE* out) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  err.base.output_message = SilenceJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.width);
  cinfo.image_height = static_cast<JDIMENSION>(bmp.height);
  cinfo.input_components = bmp.bytesPerPixel;
  cinfo.in_color_space = bmp.bytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The file holds the bottom row first; JPEG wants the top row first.
    const size_t fileRow = static_cast<size_t>(bmp.height - 1 - cinfo.next_scanline);
    // libjpeg only reads the rows it is handed.
    JSAMPROW row = const_cast<unsigned char*>(bmp.pixels + fileRow * bmp.rowSize);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BmpToJpg(char* bmpName, char* jpgName) {
  if (!bmpName || !jpgName) return 1;
  MappedFile file;
  Bitmap bmp;
  if (!file.Map(bmpName) || !ReadBitmap(file, &bmp)) return 2;
  FILE* out = std::fopen(jpgName, "wb");
  if (!out) return 3;
  const bool ok = Compress(bmp, out);
  const bool closed = std::fclose(out) == 0;
  if (!ok || !closed) {
    std::remove(jpgName);
    return 4;
  }
  return 0;
}
