/*
 * Checks windows, boxes, saved screens and saved regions by what they leave in the video buffer
 * and in the records of Areas(). Typically a test fills the screen with a known pattern, calls one
 * operation and compares the cells it should change and their neighbours. Regions form a stack:
 * SaveRegion gives a letter as handle, and RestoreRegion puts the cells back and, with a "-"
 * before the letter, releases the region. Screen and areas are global, so the fixture sets them up
 * anew before each test.
 */
#include "toolkit/areas.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

using platform::CellAttribute;
using platform::Video;

// Both columns are included. Code page 437 characters come out as UTF-8, so that expected text can
// be written with Unicode escapes.
std::string Cells(int row, int first, int last) {
  std::string text;
  for (int col = first; col <= last; ++col) {
    platform::AppendUtf8(text, platform::Cp437ToUnicode(platform::CellCharacter(row, col)));
  }
  return text;
}

// Every cell gets its own character and attribute, so that any misplaced
// copy shows.
void FillPattern(int seed) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // With seed 0 the cell at 1,1 gets 'C' and attribute 8. Another seed shifts both, so
      // patterns with neighbouring seeds differ in every cell.
      platform::PutCell(row, col, static_cast<std::uint8_t>('A' + (row + col + seed) % 26),
                        static_cast<std::uint8_t>((row * 7 + col + seed) & 0xFF));
    }
  }
}

class AreasTest : public ::testing::Test {
 protected:
  // ScreenInit, run by FreshScreen, empties the region stack, so the first region a test saves
  // gets the handle A.
  void SetUp() override { testing::FreshScreen(); }
};

TEST_F(AreasTest, ClearWindowAttribute) {
  // The three cases from 0 upwards expect eight times the argument, kept to one byte: 33 * 8 =
  // 264, which leaves 8.
  struct Case {
    const char* name;
    int attribute;
    std::uint8_t expected;
  };
  // (row 4, col 10) shows attribute 0x3C before the call.
  const Case cases[] = {
      {"0 is black", 0, 0x00},
      {"1 becomes 8", 1, 0x08},
      {"33 wraps round 256", 33, 0x08},
      {"negative reads the screen at top left", -1, 0x3C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillPattern(0);
    platform::PutCell(4, 10, 'Q', 0x3C);
    const std::uint8_t outside = CellAttribute(3, 10);
    ClearWindow(4, 10, 6, 20, c.attribute);
    EXPECT_EQ(Cells(4, 10, 20), std::string(11, ' '));
    EXPECT_EQ(Cells(6, 10, 20), std::string(11, ' '));
    EXPECT_EQ(CellAttribute(6, 20), c.expected);
    EXPECT_EQ(CellAttribute(3, 10), outside);
    EXPECT_NE(Cells(7, 10, 10), " ");
    EXPECT_NE(Cells(4, 21, 21), " ");
  }
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorCol(), 10);
}

TEST_F(AreasTest, ScrollWindowMovesRowsUpAndBlanksTheBottom) {
  FillPattern(0);
  const std::string row12 = platform::ScreenRowText(Video(), 12);
  const std::string row1 = platform::ScreenRowText(Video(), 1);
  const std::string row22 = platform::ScreenRowText(Video(), 22);
  // Window rows 2 to 21 move up by 10: row 12 lands on row 2, and the last ten rows, 12 to 21, are
  // blanked.
  ScrollWindow(2, 1, 21, 80, 10);
  EXPECT_EQ(platform::ScreenRowText(Video(), 2), row12);
  for (int row = 12; row <= 21; ++row) {
    EXPECT_EQ(platform::ScreenRowText(Video(), row), std::string(80, ' ')) << row;
    EXPECT_EQ(CellAttribute(row, 40), 0);
  }
  EXPECT_EQ(platform::ScreenRowText(Video(), 1), row1);
  EXPECT_EQ(platform::ScreenRowText(Video(), 22), row22);
}

TEST_F(AreasTest, DrawBoxMarginsStylesAndCorners) {
  // With cornerMode 0 the sizes are those of the interior: top 11 and height 3 put the bottom at
  // 11 + 3 + 1 = 15, left 26 and width 25 put the right side at column 52. A margin adds a blank
  // column on each side and moves the caller's left to 25; at column 1 there is no room and none
  // is added. A negative style also blanks the interior and comes back positive.
  struct Case {
    const char* name;
    int top, left, heightOrBottom, widthOrRight, style, margin, cornerMode;
    int leftAfter, styleAfter;
    int row;               // a row to check
    int first, last;       // its columns
    std::string expected;  // their text
  };
  auto repeat = [](const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const Case cases[] = {
      {"printer error box top", 11, 26, 3, 25, -1, -1, 0, 25, 1, 11, 24, 54,
       "x \u250C" + repeat("\u2500", 25) + "\u2510 x"},
      {"printer error box interior blanked", 11, 26, 3, 25, -1, -1, 0, 25, 1, 13, 24, 54,
       "x \u2502" + repeat(" ", 25) + "\u2502 x"},
      {"printer error box bottom is row 15", 11, 26, 3, 25, -1, -1, 0, 25, 1, 15, 24, 54,
       "x \u2514" + repeat("\u2500", 25) + "\u2518 x"},
      {"no margin without a margin argument", 11, 26, 3, 25, 1, 0, 0, 26, 1, 12, 25, 53,
       "x\u2502" + repeat("x", 25) + "\u2502x"},
      {"no margin at column 1", 2, 1, 1, 3, -2, -1, 0, 1, 2, 3, 1, 6, "\u2551   \u2551x"},
      {"corner mode frame with margins", 6, 2, 22, 78, -2, -1, -1, 1, 2, 21, 1, 80,
       " \u2551" + repeat(" ", 76) + "\u2551 "},
      {"style 3", 2, 2, 0, 2, 3, 0, 0, 2, 3, 2, 1, 5, "x\u2552\u2550\u2550\u2555"},
      {"style 4", 2, 2, 0, 2, 4, 0, 0, 2, 4, 3, 1, 5, "x\u2559\u2500\u2500\u255C"},
      {"an unknown style draws blanks", 2, 2, 1, 2, 7, 0, 0, 2, 7, 2, 1, 6, "x    x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) platform::PutCell(row, col, 'x', 0x07);
    }
    int left = c.left;
    int style = c.style;
    SetPlainColour(15, 1);
    DrawBox(c.top, left, c.heightOrBottom, c.widthOrRight, style, c.margin, c.cornerMode);
    EXPECT_EQ(left, c.leftAfter);
    EXPECT_EQ(style, c.styleAfter);
    EXPECT_EQ(Cells(c.row, c.first, c.last), c.expected);
  }
}

TEST_F(AreasTest, DrawBoxCornerModeFrameSpansRowsSixToTwentyTwo) {
  int left = 2;
  int style = -2;
  // Here 22 is the bottom row itself; read as a height it would put the bottom at 6 + 22 + 1 = 29,
  // off the screen. The right side is expected at column 79.
  DrawBox(6, left, 22, 78, style, -1, -1);
  EXPECT_EQ(Cells(6, 1, 80), " \u2554" + [] {
    std::string rule;
    for (int i = 0; i < 76; ++i) rule += "\u2550";
    return rule;
  }() + "\u2557 ");
  EXPECT_EQ(Cells(22, 2, 2), "\u255A");
  EXPECT_EQ(Cells(22, 79, 79), "\u255D");
  EXPECT_EQ(Cells(23, 2, 2), " ");
}

TEST_F(AreasTest, WholeScreenSlots) {
  FillPattern(1);
  const auto first = Video().cells;
  SaveScreen(3);
  FillPattern(2);
  const auto second = Video().cells;
  RestoreScreen(3);
  EXPECT_EQ(Video().cells, first);

  // Slots outside 0-7 neither save nor restore, nor touch the region area.
  const auto store = Areas().ScreenStore;
  SaveScreen(8);
  SaveScreen(-1);
  EXPECT_EQ(Areas().ScreenStore, store);
  Video().cells = second;
  RestoreScreen(8);
  RestoreScreen(-1);
  EXPECT_EQ(Video().cells, second);
}

TEST_F(AreasTest, SwapScreenRowsExchangesOnlyTheRows) {
  FillPattern(1);
  SaveScreen(2);
  const std::string savedRow5 = platform::ScreenRowText(Video(), 5);
  FillPattern(2);
  const std::string screenRow5 = platform::ScreenRowText(Video(), 5);
  const std::string screenRow8 = platform::ScreenRowText(Video(), 8);
  // Slot 2, from row 5, three rows: rows 5 to 7 change places, and row 8 is the first one left
  // alone.
  SwapScreenRows(2, 5, 3);
  EXPECT_EQ(platform::ScreenRowText(Video(), 5), savedRow5);
  EXPECT_EQ(platform::ScreenRowText(Video(), 8), screenRow8);
  RestoreScreen(2);
  EXPECT_EQ(platform::ScreenRowText(Video(), 5), screenRow5);

  // Slot 0 is turned down here just like 8, although whole screens can be saved in it.
  for (const int slot : {0, 8}) {
    FillPattern(3);
    const auto before = Video().cells;
    const auto store = Areas().ScreenStore;
    SwapScreenRows(slot, 5, 3);
    EXPECT_EQ(Video().cells, before) << "slot " << slot;
    EXPECT_EQ(Areas().ScreenStore, store) << "slot " << slot;
  }
}

TEST_F(AreasTest, CopySavedRowsCopiesToAnotherRow) {
  FillPattern(1);
  SaveScreen(4);
  const std::string savedRow3 = platform::ScreenRowText(Video(), 3);
  const std::string savedRow4 = platform::ScreenRowText(Video(), 4);
  FillPattern(2);
  const std::string row12 = platform::ScreenRowText(Video(), 12);
  CopySavedRows(4, 3, 10, 2);
  EXPECT_EQ(platform::ScreenRowText(Video(), 10), savedRow3);
  EXPECT_EQ(platform::ScreenRowText(Video(), 11), savedRow4);
  EXPECT_EQ(platform::ScreenRowText(Video(), 12), row12);
  CopySavedRows(4, 24, 24, 5);  // rows beyond the screen are left out
  const auto before = Video().cells;
  CopySavedRows(8, 1, 1, 25);
  EXPECT_EQ(Video().cells, before);
}

TEST_F(AreasTest, ScreenInitMarksTheSlotRecords) {
  SlotFlag(7) = 'H';
  SaveScreen(0);
  int height = 2, width = 2;
  SaveRegion(1, 1, height, width, 0);
  ScreenInit();
  const auto& table = Areas().RegionTable;
  // Record 0 heads the region stack: its offset is the next free position, counted from 1, and its
  // size is the number of regions saved.
  EXPECT_EQ(table[0].offset, 1);
  EXPECT_EQ(table[0].size, 0);
  for (int record = 1; record <= 30; ++record) {
    EXPECT_EQ(table[record].handle, record <= 7 ? 'Y' : 'N') << record;
    if (record <= 7) {
      // A whole screen takes 25 * 80 * 2 = 4000 bytes, a character and an attribute for each cell.
      EXPECT_EQ(table[record].offset, 4000 * record);
      EXPECT_EQ(table[record].size, 4000);
    }
  }
  EXPECT_EQ(Areas().HandleMap, std::string(33, ' '));
  EXPECT_EQ(SlotFlag(7), 'Y');
}

TEST_F(AreasTest, RegionRestoresWhatWasThere) {
  FillPattern(1);
  const auto before = Video().cells;
  int height = 6, width = 31;
  const std::string handle = SaveRegion(10, 25, height, width, 0);
  ASSERT_EQ(handle, "A");
  // 6 rows of 31 cells at 2 bytes make 372, so the next free position moves from 1 to 373. Records
  // 1 to 7 are the screen slots; the first region uses record 9.
  EXPECT_EQ(Areas().RegionTable[9].size, 372);
  EXPECT_EQ(Areas().RegionTable[0].offset, 373);
  ClearWindow(1, 1, 25, 80, 0);
  // Zeros ask for the place the region was saved from, and the call fills in that place.
  int row = 0, col = 0;
  RestoreRegion("-" + handle, row, col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 25);
  for (int r = 10; r <= 15; ++r) {
    for (int c = 25; c <= 55; ++c) {
      const int offset = platform::CellOffset(r, c);
      ASSERT_EQ(Video().cells[offset], before[offset]) << r << "," << c;
      ASSERT_EQ(Video().cells[offset + 1], before[offset + 1]) << r << "," << c;
    }
  }
  EXPECT_EQ(Cells(9, 25, 25), " ");
  EXPECT_EQ(Cells(10, 24, 24), " ");
  EXPECT_EQ(Areas().RegionTable[0].size, 0);
}

TEST_F(AreasTest, RegionRestoredElsewhereIsClippedAtTheScreenEdge) {
  FillPattern(1);
  const std::string source = Cells(2, 1, 20);
  int height = 3, width = 20;
  const std::string handle = SaveRegion(1, 1, height, width, 0);
  ClearWindow(1, 1, 25, 80, 0);
  // From row 24, column 70, two of the three rows and eleven of the twenty columns fit; the second
  // saved row therefore ends up on row 25.
  int row = 24, col = 70;
  RestoreRegion(handle, row, col);
  EXPECT_EQ(Cells(25, 70, 80), source.substr(0, 11));
  EXPECT_EQ(Cells(1, 1, 5), "     ") << "nothing wraps round";
  EXPECT_EQ(Areas().RegionTable[0].size, 1) << "no \"-\": the region stays saved";
}

TEST_F(AreasTest, CornerModeRewritesTheCallersHeightAndWidth) {
  int bottom = 15, right = 52;
  // The last argument 1 makes 15 and 52 the far corner: 15 - 11 + 1 = 5 rows and 52 - 26 + 1 = 27
  // columns, which replace them.
  const std::string handle = SaveRegion(11, 26, bottom, right, 1);
  EXPECT_EQ(bottom, 5);
  EXPECT_EQ(right, 27);
  EXPECT_EQ(Areas().RegionTable[9].size, 5 * 27 * 2);
}

TEST_F(AreasTest, RegionStackFillsUpWithoutDamage) {
  int height = 6, width = 31;
  std::string handles;
  // 21 regions of 372 bytes take 7812 bytes; one more would bring that to 8184.
  for (int i = 0; i < 21; ++i) handles += SaveRegion(1, 1, height, width, 0);
  EXPECT_EQ(handles, "ABCDEFGHIJKLMNOPQRSTU");
  const auto before = Areas();
  EXPECT_EQ(SaveRegion(1, 1, height, width, 0), "") << "the 22nd region does not fit";
  EXPECT_EQ(Areas().RegionTable, before.RegionTable);
  EXPECT_EQ(Areas().HandleMap, before.HandleMap);
  EXPECT_EQ(Areas().ScreenStore, before.ScreenStore);

  // A failed save's handle restores nothing and ends nothing.
  int row = 0, col = 0;
  RestoreRegion("-" + std::string(), row, col);
  RestoreRegion("", row, col);
  EXPECT_EQ(Areas().RegionTable[0].size, 21);
}

TEST_F(AreasTest, AtMostThirtyTwoRegions) {
  int height = 1, width = 1;
  // One cell is 2 bytes, so 32 regions need just 64, and it is the number of regions that sets the
  // limit here.
  for (int i = 0; i < 32; ++i) ASSERT_NE(SaveRegion(1, 1, height, width, 0), "") << i;
  EXPECT_EQ(SaveRegion(1, 1, height, width, 0), "");
  // Handles count from 64 + 1, the letter A, in record 9, so the 32nd is character 96 in record
  // 40.
  EXPECT_EQ(Areas().RegionTable[40].handle, static_cast<char>(64 + 32));
}

TEST_F(AreasTest, ReleasingInReverseOrderEmptiesTheStack) {
  int height = 2, width = 3;
  const std::string a = SaveRegion(1, 1, height, width, 0);
  const std::string b = SaveRegion(5, 5, height, width, 0);
  const std::string c = SaveRegion(9, 9, height, width, 0);
  EXPECT_EQ(a + b + c, "ABC");
  int row = 0, col = 0;
  for (const std::string& handle : {c, b, a}) {
    // RestoreRegion fills in the position it used; left as it was, it would send the next region
    // there.
    row = col = 0;
    RestoreRegion("-" + handle, row, col);
  }
  EXPECT_EQ(Areas().RegionTable[0].offset, 1);
  EXPECT_EQ(Areas().RegionTable[0].size, 0);
  EXPECT_EQ(Areas().HandleMap, std::string(33, ' '));
  EXPECT_EQ(SaveRegion(1, 1, height, width, 0), "A");
}

TEST_F(AreasTest, ReleasingAnOlderRegionKeepsItSaved) {
  int height = 2, width = 3;
  const std::string a = SaveRegion(1, 1, height, width, 0);
  const std::string b = SaveRegion(5, 5, height, width, 0);
  int row = 0, col = 0;
  RestoreRegion("-" + a, row, col);
  // Releasing A below B frees neither its letter nor its place, so the new region goes on top as
  // C.
  const std::string c = SaveRegion(9, 9, height, width, 0);
  EXPECT_EQ(c, "C") << "A and B are both still in use";
  EXPECT_EQ(Areas().RegionTable[10].handle, 'B');
  row = col = 0;
  RestoreRegion("-" + c, row, col);
  row = col = 0;
  RestoreRegion("-" + b, row, col);
  row = col = 0;
  RestoreRegion("-" + a, row, col);
  EXPECT_EQ(Areas().RegionTable[0].size, 0);
  EXPECT_EQ(Areas().RegionTable[0].offset, 1);
}

TEST_F(AreasTest, UnknownHandleEndsTheProgram) {
  int height = 1, width = 1;
  const std::string released = SaveRegion(1, 1, height, width, 0);
  int row = 0, col = 0;
  RestoreRegion("-" + released, row, col);
  // A released letter, one never given out and a blank, which is also what unused HandleMap
  // entries hold.
  for (const std::string& handle : {"-" + released, std::string("Q"), std::string("- ")}) {
    SCOPED_TRACE(handle);
    ClearWindow(3, 1, 4, 80, 0);
    MoveCursor(3, 1);
    row = col = 0;
    EXPECT_THROW(RestoreRegion(handle, row, col), platform::RuntimeError);
    EXPECT_EQ(Cells(3, 1, 15), "INVALID HANDLE ");
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorCol(), 1);
  }
}

TEST_F(AreasTest, SlotFlagOutsideTheSlotRecordsIsHarmless) {
  SlotFlag(7) = 'B';
  EXPECT_EQ(Areas().RegionTable[7].handle, 'B');
  // A copy to compare with: the out-of-range calls must still give something that can be assigned
  // to, but not a record of the table.
  const auto table = Areas().RegionTable;
  SlotFlag(99) = 'Z';
  SlotFlag(-1) = 'Z';
  EXPECT_EQ(Areas().RegionTable, table);
}

}  // namespace
}  // namespace cashbook
