// The contact sheet of tavrelctl's fleet snapshot: every terminal's screen, scaled down,
// in a grid, each labelled with the terminal's name beneath it, as one JPEG picture.
//
// Cells are kCellWidth x kCellHeight with the picture fitted inside (aspect kept, black
// bars); a terminal without a picture (it failed, or its JPEG cannot be read) gets a grey
// cell with its label. Labels are drawn with a small built-in font (digits, letters,
// '.', ':', '-', '_'; other characters show as '?'), cut to the cell's width.
//
// Pure functions over memory; thread-safe. Uses libjpeg. Called by
// tools/tavrelctl_main.cc and the tests.
#ifndef TAVREL_TOOLS_CONTACT_SHEET_H_
#define TAVREL_TOOLS_CONTACT_SHEET_H_

#include <string>
#include <vector>

namespace tavrel::tools {

inline constexpr int kCellWidth = 320;
inline constexpr int kCellHeight = 180;
inline constexpr int kLabelHeight = 22;
inline constexpr int kSheetMargin = 8;
inline constexpr int kSheetQuality = 85;

struct SheetCell {
  std::string label;
  std::string jpeg;  // empty: no picture
};

// The grid's columns for `cells` pictures: the smallest count whose square holds them all.
int SheetColumns(size_t cells);

// Builds the sheet. False with a one-line reason when there is no cell or encoding fails.
bool BuildContactSheet(const std::vector<SheetCell>& cells, std::string* jpeg, std::string* error);

// An RGB picture decoded from a JPEG (tests and the sheet): 3 bytes a pixel, top row first.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};
// Decodes `jpeg`, scaled down by 1, 2, 4 or 8 (`scaleDenominator`). False when it is no
// readable JPEG.
bool DecodeJpeg(const std::string& jpeg, int scaleDenominator, RgbPicture* picture);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CONTACT_SHEET_H_
