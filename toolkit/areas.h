// Screen areas, boxes and saved screens (units SCR05, SCR80, SCR40, SCR60,
// SCR115, SCR155, SCR55, SCR110, SCR150).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cashbook {

constexpr int kScreenStoreBytes = 40000;  // slots 0-7, then the region area
constexpr int kSlotBytes = 4000;
constexpr int kRegionAreaStart = 32000;
constexpr int kRegionAreaBytes = 8000;

struct RegionRecord {
  char handle = ' ';
  std::int16_t top = 0, left = 0, height = 0, width = 0, offset = 0, size = 0;
  bool operator==(const RegionRecord&) const = default;
};

struct AreasState {
  std::array<std::uint8_t, kScreenStoreBytes> ScreenStore{};
  std::array<RegionRecord, 41> RegionTable{};
  std::string HandleMap = std::string(33, ' ');
};
AreasState& Areas();

// Empties the region stack (called by ScreenInit).
void ResetRegions();

// Blanks a rectangle.  attribute >= 0 gives the blanks (8 x attribute)
// mod 256 (0 is black); attribute < 0 moves the cursor to (top, left) and
// uses the attribute shown there.
void ClearWindow(int top, int left, int bottom, int right, int attribute);
// Scrolls a rectangle up; the rows coming in are blank in black.  0 lines,
// or the whole height or more, blanks the rectangle.
void ScrollWindow(int top, int left, int bottom, int right, int lines);
// Draws a frame in the colour in effect; see areas.cpp.  May decrease the
// caller's left (margin) and make its style positive (blanked interior).
void DrawBox(int top, int& left, int heightOrBottom, int widthOrRight, int& style, int margin,
             int cornerMode);
void SaveScreen(int slot);
void RestoreScreen(int slot);
void SwapScreenRows(int slot, int row, int count);
void CopySavedRows(int slot, int fromRow, int toRow, int count);
// Saves a rectangle on the region stack and returns its one-character
// handle.  cornerMode != 0: the third and fourth arguments are the bottom
// row and right column and come back as height and width.  When the stack
// (32 regions) or the 8000-byte area is full nothing is saved and "" is
// returned; RestoreRegion ignores that handle.
std::string SaveRegion(int top, int left, int& heightOrBottom, int& widthOrRight, int cornerMode);
// Copies a saved region back, at (row, col) or, where either is 0, where it
// was taken (the variable then receives the saved top or left); clipped at
// the screen edges.  "-" before the handle also releases the region; only
// the most recently saved region can be released, an older one stays saved.
// A handle not in use writes "INVALID HANDLE" and ends the program.
void RestoreRegion(const std::string& handle, int& row, int& col);

// The flag of region-table record 7 ("H" help loaded, "B" saver ran) and
// record 6 ("P" screen print run).
char& SlotFlag(int record);

// A prompt in a box over the screen (the diskette prompt, the print run's
// stop question and printer error box): the region under it (row, col,
// height, width) and the box drawn there (row, col, rows and width inside
// the frame), and its lines (row, col, marked-up text).
struct PromptBox {
  int regionRow, regionCol, regionHeight, regionWidth;
  int boxRow, boxCol, boxRows, boxWidth;
};
struct PromptLine {
  int row, col;
  std::string text;
};
// Hides the cursor, saves the region, draws the box in light red
// (monochrome 2 on 0) and writes the lines in bright white (monochrome 10
// on 0); `answer` then reads the answer, and the region is restored and
// released before its answer is returned.
std::string AskInBox(const PromptBox& box, const std::vector<PromptLine>& lines,
                     const std::function<std::string()>& answer);

}  // namespace cashbook
