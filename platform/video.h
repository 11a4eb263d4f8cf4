// The PC text screen: 25 rows of 80 cells, each cell a character byte
// (code page 437) followed by an attribute byte (background * 16 +
// foreground).  Everything the toolkit draws goes into this buffer; a
// console backend presents it.
#pragma once

#include <array>
#include <cstdint>

namespace cashbook::platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr int kRowBytes = kScreenCols * 2;
constexpr int kScreenBytes = kScreenRows * kRowBytes;  // 4000

struct VideoMemory {
  std::array<std::uint8_t, kScreenBytes> cells{};
  int cursorRow = 1;  // 1-based
  int cursorCol = 1;  // 1-based
  bool cursorVisible = true;
  int cursorStartLine = 6;  // scan lines of the cursor shape
  int cursorEndLine = 7;
};

// Byte offset of cell (row, col), both 1-based.
constexpr int CellOffset(int row, int col) { return (row - 1) * kRowBytes + (col - 1) * 2; }

VideoMemory& Video();

// Writes one cell; rows and columns outside the screen are ignored.
void PutCell(int row, int col, std::uint8_t character, std::uint8_t attribute);
std::uint8_t CellCharacter(int row, int col);
std::uint8_t CellAttribute(int row, int col);

// The BIOS data the toolkit reads: the equipment byte (bits 4-5 both set
// means a monochrome adapter) and the keyboard toggles, which this layer
// keeps itself (Ins flips the insert toggle, as the PC keyboard did).
struct BiosData {
  std::uint8_t equipment = 0x20;  // colour 80x25
  bool insertOn = false;
  bool numLockOn = false;
};
BiosData& Bios();

// Sets the equipment byte for a colour (true) or monochrome adapter.
void SetAdapter(bool colour);

}  // namespace cashbook::platform
