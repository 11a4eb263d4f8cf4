// Screen areas, boxes and saved screens (units SCR05, SCR80, SCR40, SCR60,
// SCR115, SCR155, SCR55, SCR110, SCR150).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cashbook {

constexpr int kScreenStoreBytes = 40000;  // slots 0-7, then the region area
constexpr int kSlotBytes = 4000;
constexpr int kRegionAreaStart = 32000;
constexpr int kRegionAreaBytes = 8000;

struct RegionRecord {
  char handle = ' ';
  std::int16_t top = 0, left = 0, height = 0, width = 0, offset = 0, size = 0;
};

struct AreasState {
  std::array<std::uint8_t, kScreenStoreBytes> ScreenStore{};
  std::array<RegionRecord, 41> RegionTable{};
  std::string HandleMap = std::string(33, ' ');
};
AreasState& Areas();

// Empties the region stack (called by ScreenInit).
void ResetRegions();

void ClearWindow(int top, int left, int bottom, int right, int attribute);
void ScrollWindow(int top, int left, int bottom, int right, int lines);
void DrawBox(int top, int& left, int heightOrBottom, int widthOrRight, int& style, int margin,
             int cornerMode);
void SaveScreen(int slot);
void RestoreScreen(int slot);
void SwapScreenRows(int slot, int row, int count);
void CopySavedRows(int slot, int fromRow, int toRow, int count);
std::string SaveRegion(int top, int left, int& heightOrBottom, int& widthOrRight, int cornerMode);
void RestoreRegion(const std::string& handle, int& row, int& col);

// The flag of region-table record 7 ("H" help loaded, "B" saver ran) and
// record 6 ("P" screen print run).
char& SlotFlag(int record);

}  // namespace cashbook
