// Marked-up output writes whole runs of characters into a row at once; these
// cases hold it to the one-character-at-a-time rules of the PC screen (wrap
// after column 80, scroll only when a character follows the bottom-right
// cell), with colour codes changing the attribute inside a run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

constexpr std::uint8_t kPlain = 0x07;
constexpr std::uint8_t kLetterQ = 0x1E;  // q: yellow on blue
constexpr std::uint8_t kLetterR = 0x4F;  // r: white on red

// The screen as the PC would leave it, one character at a time.
struct ModelScreen {
  std::array<std::uint8_t, platform::kScreenBytes> cells{};
  int row = 1;
  int col = 1;
  bool pendingWrap = false;
  std::uint8_t attribute = kPlain;

  void Put(char character) {
    if (pendingWrap) {
      pendingWrap = false;
      if (row == 25 && col == 80) {
        std::memmove(cells.data(), cells.data() + platform::kRowBytes, platform::kScreenBytes - platform::kRowBytes);
        for (int c = 1; c <= 80; ++c) Set(25, c, ' ');
        col = 1;
      }
    }
    Set(row, col, character);
    if (col < 80) {
      ++col;
    } else if (row < 25) {
      ++row;
      col = 1;
    } else {
      pendingWrap = true;
    }
  }
  void Set(int r, int c, char character) {
    const int offset = platform::CellOffset(r, c);
    cells[offset] = static_cast<std::uint8_t>(character);
    cells[offset + 1] = attribute;
  }
  // Texts of the cases use only the colour codes ~q~ and ~r~ and, at the
  // end, an unclosed code, which applies its letter and then shows as text.
  void Write(int startRow, int startCol, const std::string& text) {
    row = startRow;
    col = startCol;
    pendingWrap = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '~') {
        Put(text[i]);
        continue;
      }
      if (i + 1 >= text.size()) return;
      attribute = text[i + 1] == 'q' ? kLetterQ : kLetterR;
      const std::size_t closing = text.find('~', i + 1);
      if (closing != std::string::npos) i = closing;
    }
  }
};

struct RunCase {
  const char* name;
  int row;
  int col;
  std::string text;
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

class MarkedUpRunsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(MarkedUpRunsTest, LeavesTheScreenAsCharacterByCharacterOutput) {
  const RunCase& run = GetParam();
  testing::FreshScreen();
  DefineColour("q", 14, 1, 0, 7);
  DefineColour("r", 15, 4, 0, 7);
  ModelScreen model;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const char digit = static_cast<char>('0' + r % 10);
      platform::PutCell(r, c, static_cast<std::uint8_t>(digit), kPlain);
      model.Set(r, c, digit);
    }
  }
  SetPlainColour(0, 7);
  model.attribute = 0x70;

  PrintAt(run.row, run.col, run.text);
  model.Write(run.row, run.col, run.text);

  const auto& video = platform::Video();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const int offset = platform::CellOffset(r, c);
      ASSERT_EQ(video.cells[offset], model.cells[offset]) << "character at row " << r << ", column " << c;
      ASSERT_EQ(video.cells[offset + 1], model.cells[offset + 1]) << "attribute at row " << r << ", column " << c;
    }
  }
  EXPECT_EQ(CursorRow(), model.row);
  EXPECT_EQ(CursorCol(), model.col);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkedUpRunsTest,
    ::testing::Values(
        RunCase{"InsideOneRow", 5, 10, "~q~BANK ACCOUNT 1 Page ~r~001~q~: Receipts ~r~012"},
        RunCase{"EndsInColumn80", 7, 71, "~q~12345~r~67890"},
        RunCase{"ColourChangesAtColumn80", 7, 75, "abcde~r~fgh"},
        RunCase{"WrapsOntoTheNextRow", 9, 60, "~q~" + std::string(30, 'x') + "~r~" + std::string(100, 'y')},
        RunCase{"FillsRow25WithoutScrolling", 25, 1, std::string(80, 'z')},
        RunCase{"ScrollsWhenACharacterFollowsTheLastCell", 25, 78, "~q~abc~r~def"},
        RunCase{"RunsOverSeveralRowsAndScrollsTwice", 23, 41, std::string(200, 'w')},
        RunCase{"UnclosedCodeShowsAsText", 3, 76, "ab~qcdefgh"},
        RunCase{"LoneTildeAtTheEnd", 12, 79, "abc~"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
