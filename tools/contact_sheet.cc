// The contact sheet (see contact_sheet.h).
#include "tools/contact_sheet.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

namespace tavrel::tools {
namespace {

// libjpeg reports a fatal error by calling error_exit; ours jumps back to the caller.
struct JpegError {
  // libjpeg's error manager is the first member, so the pointer libjpeg keeps in info->err also
  // points to the whole JpegError, and OnJpegError can cast it back to reach `jump`.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Never returns, as libjpeg requires of error_exit. Control lands back in the setjmp of EncodeJpeg
// or DecodeJpeg, which destroys the codec object and returns false.
void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// 5 x 7 glyphs, one row a byte, the left column in bit 4.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
};
// Glyphs are drawn twice their size, one blank column between them.
constexpr int kGlyphScale = 2;
// Each glyph takes 5 columns plus one blank column, all doubled: 6 * 2 = 12 pixels from one
// glyph's left edge to the next.
constexpr int kGlyphAdvance = 6 * kGlyphScale;

// Upper-case letters use their lower-case glyphs, and any character missing from kFont falls back
// to '?'. '?' is in the table, so the recursion stops after one step. Example: 'A' draws 'a'; '#'
// draws '?'.
const Glyph& GlyphOf(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Glyph& g : kFont) {
    if (g.c == c) return g;
  }
  return GlyphOf('?');
}

// Canvas holds the image as rows of RGB bytes, top row first, 3 bytes a pixel, with every pixel
// starting at `grey` in all three channels. EncodeJpeg hands exactly this layout to libjpeg, one
// row at a time.
class Canvas {
 public:
  Canvas(int width, int height, uint8_t grey)
      : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3, grey) {}
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<unsigned char>& rgb() const { return rgb_; }

  void Fill(int x, int y, int w, int h, uint8_t grey) {
    // Both loops are clipped to the canvas, so any part of the rectangle outside it, including
    // negative x or y, is skipped.
    for (int row = std::max(0, y); row < std::min(height_, y + h); ++row) {
      for (int col = std::max(0, x); col < std::min(width_, x + w); ++col) {
        unsigned char* p = &rgb_[(static_cast<size_t>(row) * width_ + col) * 3];
        p[0] = p[1] = p[2] = grey;
      }
    }
  }

  // `picture` fitted into the w x h box at x, y (aspect kept, centred; nearest pixel).
  void Fit(const RgbPicture& picture, int x, int y, int w, int h) {
    // An empty picture leaves the box as it is and avoids dividing by a zero size.
    if (picture.width <= 0 || picture.height <= 0) return;
    // The smaller ratio makes the whole picture fit. Example: 480x360 into 320x180 gives
    // min(0.667, 0.5) = 0.5, so fw = 240 and fh = 180, and ox = x + 40. The 40-pixel bars on both
    // sides keep the colour that was filled before.
    const double scale =
        std::min(static_cast<double>(w) / picture.width, static_cast<double>(h) / picture.height);
    // The fitted size is at least one pixel, however small the scale.
    const int fw = std::max(1, static_cast<int>(picture.width * scale));
    const int fh = std::max(1, static_cast<int>(picture.height * scale));
    const int ox = x + (w - fw) / 2;
    const int oy = y + (h - fh) / 2;
    for (int row = 0; row < fh; ++row) {
      // The nearest source row is the destination row divided back by the scale. The clamp keeps
      // rounding from reading one row past the last.
      const int sy = std::min(picture.height - 1, static_cast<int>(row / scale));
      for (int col = 0; col < fw; ++col) {
        const int sx = std::min(picture.width - 1, static_cast<int>(col / scale));
        const unsigned char* s = &picture.rgb[(static_cast<size_t>(sy) * picture.width + sx) * 3];
        // Unlike Fill, these writes are not clipped, so the box must lie inside the canvas. Every
        // cell of BuildContactSheet does.
        unsigned char* d = &rgb_[(static_cast<size_t>(oy + row) * width_ + ox + col) * 3];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  }

  // `text` in white from x, y (the glyphs' top left), cut at `maxWidth` pixels.
  void Text(const std::string& text, int x, int y, int maxWidth) {
    for (size_t i = 0; i < text.size(); ++i) {
      const int gx = x + static_cast<int>(i) * kGlyphAdvance;
      // Drawing stops at the first glyph whose 10-pixel drawn width would pass the limit, and the
      // rest of the text is dropped. Example: with maxWidth 316, glyph i starts at 12i and fits
      // while 12i + 10 <= 316, so 26 characters are drawn.
      if (gx + 5 * kGlyphScale > x + maxWidth) break;
      const Glyph& g = GlyphOf(text[i]);
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
          // Bit 4 is the left column, so column c tests 0x10 >> c. Each set bit becomes a 2x2
          // white square.
          if (g.rows[r] & (0x10 >> c)) {
            Fill(gx + c * kGlyphScale, y + r * kGlyphScale, kGlyphScale, kGlyphScale, 0xFF);
          }
        }
      }
    }
  }

 private:
  int width_;
  int height_;
  std::vector<unsigned char> rgb_;
};

// libjpeg allocates and grows `buffer` through the memory destination. On success the bytes are
// copied into `jpeg` and the buffer is freed; on a libjpeg error the setjmp branch frees it
// instead.
bool EncodeJpeg(const Canvas& canvas, std::string* jpeg) {
  jpeg_compress_struct info{};
  JpegError error{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  // setjmp returns 0 when first called and non-zero when OnJpegError jumps back here.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(canvas.width());
  info.image_height = static_cast<JDIMENSION>(canvas.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space and component count have to be set
  // before it is called.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kSheetQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &canvas.rgb()[static_cast<size_t>(info.next_scanline) * canvas.width() * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // The output is only complete, and `size` only final, after jpeg_finish_compress has flushed the
  // remaining data into the buffer.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  jpeg->assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

}  // namespace

bool DecodeJpeg(const std::string& jpeg, int scaleDenominator, RgbPicture* picture) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  // This uses the same error scheme as EncodeJpeg. A corrupt stream ends here through OnJpegError
  // instead of aborting the process.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Forcing RGB output means a greyscale JPEG also yields 3 bytes a pixel, which is what
  // Canvas::Fit reads.
  info.out_color_space = JCS_RGB;
  info.scale_num = 1;
  // The scale is 1/scaleDenominator. Example: a 1920x1080 screen with denominator 4 decodes to
  // 480x270.
  info.scale_denom = static_cast<unsigned>(scaleDenominator);
  jpeg_start_decompress(&info);
  // output_width and output_height are known only after jpeg_start_decompress, so the buffer is
  // sized here and not earlier.
  picture->width = static_cast<int>(info.output_width);
  picture->height = static_cast<int>(info.output_height);
  picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &picture->rgb[static_cast<size_t>(info.output_scanline) * picture->width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

int SheetColumns(size_t cells) {
  int columns = 1;
  while (static_cast<size_t>(columns) * columns < cells) ++columns;
  return columns;
}

bool BuildContactSheet(const std::vector<SheetCell>& cells, std::string* jpeg, std::string* error) {
  if (cells.empty()) {
    *error = "no pictures for the contact sheet";
    return false;
  }
  const int columns = SheetColumns(cells.size());
  // The row count is the ceiling of cells over columns. Example: 5 cells in 3 columns give 2 rows.
  const int rows = static_cast<int>((cells.size() + columns - 1) / columns);
  const int pitchX = kCellWidth + kSheetMargin;
  const int pitchY = kCellHeight + kLabelHeight + kSheetMargin;
  // Example for 5 cells: 8 + 3*328 = 992 pixels wide and 8 + 2*(180 + 22 + 8) = 428 pixels high,
  // on a dark grey background.
  Canvas canvas(kSheetMargin + columns * pitchX, kSheetMargin + rows * pitchY, 0x20);
  for (size_t i = 0; i < cells.size(); ++i) {
    // Cells fill the grid left to right, then top to bottom.
    const int x = kSheetMargin + static_cast<int>(i % columns) * pitchX;
    const int y = kSheetMargin + static_cast<int>(i / columns) * pitchY;
    RgbPicture picture;
    // A quarter of a full-HD screen is larger than the cell; the fit scales it down.
    if (!cells[i].jpeg.empty() && DecodeJpeg(cells[i].jpeg, 4, &picture)) {
      // The cell is blacked out first, so the bars around the fitted picture are black.
      canvas.Fill(x, y, kCellWidth, kCellHeight, 0x00);
      canvas.Fit(picture, x, y, kCellWidth, kCellHeight);
    } else {
      // An empty JPEG or one that fails to decode gets a lighter grey cell, and its label is still
      // drawn.
      canvas.Fill(x, y, kCellWidth, kCellHeight, 0x60);
    }
    // The label sits in the strip below the cell, inset 2 pixels on each side, so its limit is 316
    // pixels. It is centred vertically: (22 - 7*2) / 2 = 4 pixels below the cell.
    canvas.Text(cells[i].label, x + 2, y + kCellHeight + (kLabelHeight - 7 * kGlyphScale) / 2,
                kCellWidth - 4);
  }
  if (!EncodeJpeg(canvas, jpeg)) {
    *error = "the contact sheet could not be encoded";
    return false;
  }
  return true;
}

}  // namespace tavrel::tools
