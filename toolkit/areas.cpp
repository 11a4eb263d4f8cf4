#include "toolkit/areas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/control.h"
#include "platform/video.h"
#include "toolkit/screen.h"
#include "toolkit/screen_output.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

using platform::CellOffset;
using platform::kRowBytes;
using platform::kScreenCols;
using platform::kScreenRows;

constexpr int kSlotCount = 8;
constexpr int kSlotRecords = 30;       // records 1-30 describe screen slots
constexpr int kFirstRegionRecord = 9;  // region k is record k + 8
constexpr int kMaxRegions = 32;
constexpr int kHandleBase = 64;        // handle of HandleMap position p is 64 + p

bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

std::uint8_t* SlotBytes(int slot) { return Areas().ScreenStore.data() + slot * kSlotBytes; }

// Rows first .. first + count - 1 of the screen, limited to rows 1-25.
struct RowSpan {
  int first = 1;
  int count = 0;
};
RowSpan ClipRows(int first, int count) {
  const int last = std::min(first + count - 1, kScreenRows);
  first = std::max(first, 1);
  return {first, std::max(0, last - first + 1)};
}

void FillRect(int top, int left, int bottom, int right, std::uint8_t attribute) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenCols);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) platform::PutCell(row, col, ' ', attribute);
  }
}

RegionRecord& Header() { return Areas().RegionTable[0]; }

}  // namespace

AreasState& Areas() {
  return CurrentRun().Part<AreasState>();
}

void ResetRegions() {
  auto& state = Areas();
  state.RegionTable.fill(RegionRecord{});
  Header().offset = 1;
  Header().size = 0;
  for (int record = 1; record <= kSlotRecords; ++record) {
    RegionRecord& slot = state.RegionTable[record];
    if (record < kSlotCount) {
      slot.handle = 'Y';
      slot.offset = static_cast<std::int16_t>(kSlotBytes * record);
      slot.size = kSlotBytes;
    } else {
      slot.handle = 'N';
    }
  }
  state.HandleMap.assign(kMaxRegions + 1, ' ');
}

void ClearWindow(int top, int left, int bottom, int right, int attribute) {
  std::uint8_t fill;
  if (attribute >= 0) {
    // The attribute register of the BIOS scroll call gets 8 x attribute:
    // 0, the value every caller passes, is black.
    fill = static_cast<std::uint8_t>((8 * attribute) % 256);
  } else {
    MoveCursor(top, left);
    fill = platform::CellAttribute(CursorRow(), CursorCol());
  }
  FillRect(top, left, bottom, right, fill);
  platform::ScreenChanged();
}

void ScrollWindow(int top, int left, int bottom, int right, int lines) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenCols);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // As with the BIOS scroll call, a count of 0 or of the whole height (or
  // more) blanks the window.
  if (lines <= 0 || lines >= height) {
    FillRect(top, left, bottom, right, 0);
  } else {
    auto& cells = platform::Video().cells;
    const int bytes = (right - left + 1) * 2;
    for (int row = top; row + lines <= bottom; ++row) {
      std::memmove(&cells[CellOffset(row, left)], &cells[CellOffset(row + lines, left)], bytes);
    }
    FillRect(bottom - lines + 1, left, bottom, right, 0);
  }
  platform::ScreenChanged();
}

// The frame: m blank margin columns on each side when a margin is asked
// for and the box does not start at column 1 (the caller's left then moves
// one column left); the inner height and width are given, or in corner mode
// follow from the bottom row and right column; a negative style also
// blanks the interior and comes back positive.
void DrawBox(int top, int& left, int heightOrBottom, int widthOrRight, int& style, int margin,
             int cornerMode) {
  int marginWidth = 0;
  if (left > 1 && margin != 0) {
    marginWidth = std::abs(margin);
    left -= 1;
  }
  int innerHeight = heightOrBottom;
  int innerWidth = widthOrRight;
  if (cornerMode != 0) {
    innerHeight = heightOrBottom - top - 1;
    innerWidth = widthOrRight - left - 1;
  }
  const bool blankInterior = style < 0;
  if (blankInterior) style = -style;

  // Corners top-left, top-right, bottom-left, bottom-right, then the
  // horizontal and the vertical line.
  struct Lines {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
  };
  static constexpr Lines kStyles[] = {
      {' ', ' ', ' ', ' ', ' ', ' '},
      {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'},  // single
      {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'},  // double
      {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'},  // double across, single down
      {'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'},  // single across, double down
  };
  const Lines& lines = style >= 1 && style <= 4 ? kStyles[style] : kStyles[0];

  const std::string blanks(std::max(0, marginWidth), ' ');
  const std::string rule(std::max(0, innerWidth), lines.horizontal);
  // Rows off the screen are left out rather than piled onto row 25.
  auto drawAt = [](int row, int col, const std::string& text) {
    if (row < 1 || row > kScreenRows) return;
    MoveCursor(row, col);
    screen_output::Emit(text);
  };
  drawAt(top, left, blanks + lines.topLeft + rule + lines.topRight + blanks);
  for (int row = top + 1; row <= top + innerHeight; ++row) {
    std::string leftSide = blanks + lines.vertical;
    if (blankInterior) leftSide += std::string(std::max(0, innerWidth), ' ');
    drawAt(row, left, leftSide);
    drawAt(row, left + innerWidth + marginWidth + 1, std::string(1, lines.vertical) + blanks);
  }
  drawAt(top + std::max(0, innerHeight) + 1, left,
         blanks + lines.bottomLeft + rule + lines.bottomRight + blanks);
  platform::ScreenChanged();
}

void SaveScreen(int slot) {
  if (!ValidSlot(slot)) return;
  std::memcpy(SlotBytes(slot), platform::Video().cells.data(), kSlotBytes);
}

void RestoreScreen(int slot) {
  if (!ValidSlot(slot)) return;
  std::memcpy(platform::Video().cells.data(), SlotBytes(slot), kSlotBytes);
  platform::ScreenChanged();
}

void SwapScreenRows(int slot, int row, int count) {
  if (slot < 1 || slot >= kSlotCount) return;
  const RowSpan span = ClipRows(row, count);
  if (span.count == 0) return;
  const int start = (span.first - 1) * kRowBytes;
  const int bytes = span.count * kRowBytes;
  std::uint8_t* screen = platform::Video().cells.data() + start;
  std::uint8_t* scratch = SlotBytes(0) + start;
  std::uint8_t* saved = SlotBytes(slot) + start;
  std::memcpy(scratch, screen, bytes);
  std::memcpy(screen, saved, bytes);
  std::memcpy(saved, scratch, bytes);
  platform::ScreenChanged();
}

void CopySavedRows(int slot, int fromRow, int toRow, int count) {
  if (!ValidSlot(slot)) return;
  // Only rows that lie on the screen at both ends are copied.
  for (int i = 0; i < count; ++i) {
    const int from = fromRow + i;
    const int to = toRow + i;
    if (from < 1 || from > kScreenRows || to < 1 || to > kScreenRows) continue;
    std::memcpy(platform::Video().cells.data() + (to - 1) * kRowBytes,
                SlotBytes(slot) + (from - 1) * kRowBytes, kRowBytes);
  }
  platform::ScreenChanged();
}

std::string SaveRegion(int top, int left, int& heightOrBottom, int& widthOrRight, int cornerMode) {
  if (cornerMode != 0) {
    heightOrBottom = heightOrBottom - top + 1;
    widthOrRight = widthOrRight - left + 1;
  }
  const int height = heightOrBottom;
  const int width = widthOrRight;
  auto& state = Areas();
  RegionRecord& header = Header();
  const int size = height * width * 2;
  // Nothing is saved when the stack or the area is full (or the rectangle
  // makes no sense); "" tells the caller, and RestoreRegion ignores it.
  if (height < 0 || width < 0 || header.size >= kMaxRegions ||
      header.offset + size > kRegionAreaBytes) {
    return "";
  }
  const std::size_t position = state.HandleMap.find(' ');
  if (position == std::string::npos) return "";
  const char handle = static_cast<char>(kHandleBase + 1 + position);
  state.HandleMap[position] = handle;

  header.size = static_cast<std::int16_t>(header.size + 1);
  RegionRecord& region = state.RegionTable[header.size + kFirstRegionRecord - 1];
  region = RegionRecord{handle,
                        static_cast<std::int16_t>(top),
                        static_cast<std::int16_t>(left),
                        static_cast<std::int16_t>(height),
                        static_cast<std::int16_t>(width),
                        header.offset,
                        static_cast<std::int16_t>(size)};
  header.offset = static_cast<std::int16_t>(header.offset + size);

  // Rows packed one after another; cells off the screen are kept as blanks.
  std::uint8_t* target = state.ScreenStore.data() + kRegionAreaStart + region.offset - 1;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const int row = top + r;
      const int col = left + c;
      const bool onScreen = row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
      *target++ = onScreen ? platform::CellCharacter(row, col) : ' ';
      *target++ = onScreen ? platform::CellAttribute(row, col) : 0x07;
    }
  }
  return std::string(1, handle);
}

void RestoreRegion(const std::string& handleText, int& row, int& col) {
  const bool release = !handleText.empty() && handleText[0] == '-';
  // A failed SaveRegion gave "": nothing was saved, nothing to restore.
  if (handleText.empty() || (release && handleText.size() == 1)) return;
  const char handle = handleText.back();
  auto& state = Areas();
  const std::size_t position = state.HandleMap.find(handle);
  if (handle == ' ' || position == std::string::npos) {
    screen_output::Emit("INVALID HANDLE");
    screen_output::EmitNewLine();
    platform::ScreenChanged();
    platform::RaiseRuntimeError(kIllegalFunctionCall,
                                "RestoreRegion: INVALID HANDLE \"" + handleText + "\"");
  }
  RegionRecord& header = Header();
  int record = 0;
  for (int k = header.size; k >= 1; --k) {
    if (state.RegionTable[k + kFirstRegionRecord - 1].handle == handle) {
      record = k + kFirstRegionRecord - 1;
      break;
    }
  }
  if (record == 0) return;  // cannot happen while HandleMap and the table agree
  const RegionRecord region = state.RegionTable[record];

  if (row == 0) row = region.top;
  if (col == 0) col = region.left;
  const int rows = row + region.height > kScreenRows ? kScreenRows + 1 - row : region.height;
  const int cols = col + region.width > kScreenCols ? kScreenCols + 1 - col : region.width;
  const std::uint8_t* source = state.ScreenStore.data() + kRegionAreaStart + region.offset - 1;
  for (int r = 0; r < rows; ++r) {
    const int targetRow = row + r;
    for (int c = 0; c < cols; ++c) {
      const int targetCol = col + c;
      const std::uint8_t* cell = source + r * region.width * 2 + c * 2;
      platform::PutCell(targetRow, targetCol, cell[0], cell[1]);  // ignores cells off the screen
    }
  }

  // Only the most recently saved region is released; releasing one below
  // it would free store bytes still in use, so such a region stays saved.
  if (release && record == header.size + kFirstRegionRecord - 1) {
    state.HandleMap[position] = ' ';
    header.offset = static_cast<std::int16_t>(header.offset - region.size);
    header.size = static_cast<std::int16_t>(header.size - 1);
    state.RegionTable[record] = RegionRecord{};
  }
  platform::ScreenChanged();
}

char& SlotFlag(int record) {
  static char outOfRange = ' ';
  if (record < 0 || record > kSlotRecords) {
    outOfRange = ' ';
    return outOfRange;
  }
  return Areas().RegionTable[record].handle;
}

std::string AskInBox(const PromptBox& box, const std::vector<PromptLine>& lines,
                     const std::function<std::string()>& answer) {
  CursorOff();
  int height = box.regionHeight;
  int width = box.regionWidth;
  const std::string handle = SaveRegion(box.regionRow, box.regionCol, height, width, 0);
  SetAdapterColour(12, 0, 2, 0);
  int left = box.boxCol;
  int style = -1;
  DrawBox(box.boxRow, left, box.boxRows, box.boxWidth, style, -1, 0);
  SetAdapterColour(15, 0, 10, 0);
  for (const PromptLine& line : lines) PrintAt(line.row, line.col, line.text);
  const std::string given = answer();
  int row = 0;
  int col = 0;
  RestoreRegion("-" + handle, row, col);
  return given;
}

}  // namespace cashbook
