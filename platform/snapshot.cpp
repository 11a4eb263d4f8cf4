/*
 * Turns video memory, a character byte followed by an attribute byte per cell, into text without
 * changing it; the full-screen text is joined from single rows.
 */
#include "platform/snapshot.h"

#include "platform/cp437.h"

namespace cashbook::platform {

std::string ScreenRowText(const VideoMemory& video, int row) {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) {
    // Characters beyond ASCII take several bytes, so a column number is no byte index into the
    // result.
    AppendUtf8(out, Cp437ToUnicode(video.cells[CellOffset(row, col)]));
  }
  return out;
}

std::string RenderScreenText(const VideoMemory& video) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    out += ScreenRowText(video, row);
    out += '\n';
  }
  return out;
}

std::string RenderScreenAttributes(const VideoMemory& video) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string background, foreground;
    for (int col = 1; col <= kScreenCols; ++col) {
      const unsigned attribute = video.cells[CellOffset(row, col) + 1];
      // The blink bit stays in this digit: attribute 0x9F gives 9 here and F in the right grid.
      background += kHex[(attribute >> 4) & 0x0F];
      foreground += kHex[attribute & 0x0F];
    }
    out += background + '|' + foreground + '\n';
  }
  return out;
}

}  // namespace cashbook::platform
