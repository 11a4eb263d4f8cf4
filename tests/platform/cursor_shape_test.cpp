// The terminal's cursor shape for the PC cursors the toolkit sets, on the
// colour and the monochrome adapter (whose cell has more scan lines).
#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal.h"
#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

constexpr int kBlock = 2;
constexpr int kUnderline = 4;
constexpr int kBar = 6;

TEST(CursorShapeTest, InsertAndOverwriteStayDistinctOnBothAdapters) {
  struct Row {
    const char* name;
    bool colour;
    bool insertOn;
    int shape;
  };
  const std::vector<Row> rows = {
      {"colour insert", true, true, kBar},
      {"colour overwrite", true, false, kBlock},
      {"monochrome insert", false, true, kBar},
      {"monochrome overwrite", false, false, kBlock},
  };
  for (const Row& row : rows) {
    testing::FreshScreen(row.colour);
    platform::Bios().insertOn = row.insertOn;
    ShowInsertState();
    const int cell = row.colour ? platform::kColourCellLines : platform::kMonochromeCellLines;
    EXPECT_EQ(platform::CursorShapeCode(platform::Video().cursorStartLine,
                                        platform::Video().cursorEndLine, cell),
              row.shape)
        << row.name;
  }
}

TEST(CursorShapeTest, TheUsualCursorsOfEachAdapter) {
  struct Row {
    int start, end, cell, shape;
  };
  // The line cursor at the bottom of the cell, half a cell, the whole cell.
  const std::vector<Row> rows = {
      {6, 7, platform::kColourCellLines, kUnderline},
      {11, 12, platform::kMonochromeCellLines, kUnderline},
      {4, 7, platform::kColourCellLines, kBar},
      {7, 13, platform::kMonochromeCellLines, kBar},
      {0, 7, platform::kColourCellLines, kBlock},
      {0, 13, platform::kMonochromeCellLines, kBlock},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::CursorShapeCode(row.start, row.end, row.cell), row.shape)
        << row.start << "-" << row.end << " of " << row.cell;
  }
}

}  // namespace
}  // namespace cashbook
