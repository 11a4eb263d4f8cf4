/*
 * Keeps the process's single screen buffer and BIOS record, both created on first use, and
 * bounds-checks cell access.
 */
#include "platform/video.h"

#include "platform/console.h"

namespace cashbook::platform {

VideoMemory& Video() {
  static VideoMemory video;
  return video;
}

BiosData& Bios() {
  static BiosData bios;
  return bios;
}

// Overwrites the whole equipment byte; 0x30 sets bits 4 and 5, 0x20 only bit 5.
void SetAdapter(bool colour) { Bios().equipment = colour ? 0x20 : 0x30; }

void PutCell(int row, int col, std::uint8_t character, std::uint8_t attribute) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  auto& cells = Video().cells;
  // Row 2, column 3 gives 160 + 4 = 164, attribute at 165.
  const int offset = CellOffset(row, col);
  cells[offset] = character;
  cells[offset + 1] = attribute;
}

// Off-screen positions return 0, indistinguishable from a stored 0.
std::uint8_t CellCharacter(int row, int col) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return 0;
  return Video().cells[CellOffset(row, col)];
}

std::uint8_t CellAttribute(int row, int col) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return 0;
  return Video().cells[CellOffset(row, col) + 1];
}

}  // namespace cashbook::platform
