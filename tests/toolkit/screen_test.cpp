#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "toolkit/state.h"
#include "tests/support/screen_golden.h"

namespace cashbook {
namespace {

using platform::CellAttribute;
using platform::Video;

std::string Row(int row) { return platform::ScreenRowText(Video(), row); }

// Columns first..last of a row as UTF-8 text.
std::string Cells(int row, int first, int last) {
  std::string text;
  for (int col = first; col <= last; ++col) {
    platform::AppendUtf8(text, platform::Cp437ToUnicode(platform::CellCharacter(row, col)));
  }
  return text;
}

void FillRow(int row, char character, std::uint8_t attribute) {
  for (int col = 1; col <= 80; ++col) platform::PutCell(row, col, character, attribute);
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { console_ = &testing::FreshScreen(); }
  platform::HeadlessConsole* console_ = nullptr;
};

TEST_F(ScreenTest, PrintAtZeroRowOrColumnKeepsTheCursorsOwn) {
  struct Case {
    const char* name;
    int row, col;
    int expectRow, expectCol;
  };
  const Case cases[] = {
      {"both zero writes at the cursor", 0, 0, 7, 30},
      {"row only keeps the column", 5, 0, 5, 30},
      {"column only keeps the row", 0, 12, 7, 12},
      {"both given", 3, 4, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshScreen();
    MoveCursor(7, 30);
    PrintAt(c.row, c.col, "XY");
    EXPECT_EQ(Cells(c.expectRow, c.expectCol, c.expectCol + 1), "XY");
    EXPECT_EQ(CursorRow(), c.expectRow);
    EXPECT_EQ(CursorCol(), c.expectCol + 2);
  }
}

TEST_F(ScreenTest, ColourCodesColourTheTextButLeaveTheCurrentLetter) {
  DefineColour("q", 14, 1, 7, 0);
  DefineColour("r", 12, 0, 15, 0);
  SetColour("h");
  PrintAt(3, 1, "~q~A~r~B");
  EXPECT_EQ(CellAttribute(3, 1), 0x1E);
  EXPECT_EQ(CellAttribute(3, 2), 0x0C);
  EXPECT_EQ(CurrentColour(), "h");
  WriteText("C");  // output goes on in r's colour
  EXPECT_EQ(CellAttribute(3, 3), 0x0C);
  SetColour("");
  WriteText("D");
  EXPECT_EQ(CellAttribute(3, 4), 0x4F);
}

TEST_F(ScreenTest, MarkUpCodesBlankAndMoveOnOneRow) {
  struct Case {
    const char* name;
    int col;
    const char* text;
    const char* expectedRow;  // columns 1-20
    int expectedCursorCol;
  };
  const Case cases[] = {
      {"S blanks a count and stays", 3, "~S:12~", "xx            xxxxxx", 3},
      {"S reads a leading blank", 3, "~S: 5~", "xx     xxxxxxxxxxxxx", 3},
      {"U blanks up to its column", 4, "~U:10~", "xxx       xxxxxxxxxx", 4},
      {"U at its column does nothing", 10, "~U:10~", "xxxxxxxxxxxxxxxxxxxx", 10},
      {"U right of its column does nothing", 12, "~U:10~", "xxxxxxxxxxxxxxxxxxxx", 12},
      {"M:1 steps back one column", 10, "AB~M:1~C", "xxxxxxxxxACxxxxxxxxx", 12},
      {"M:3 steps back three", 10, "ABCD~M:3~z", "xxxxxxxxxAzCDxxxxxxx", 12},
      {"M stops at column 1", 2, "A~M:9~B", "BAxxxxxxxxxxxxxxxxxx", 2},
      {"codes between text", 1, "ab~S:02~cd", "abcdxxxxxxxxxxxxxxxx", 5},
      {"an unclosed code acts and shows", 1, "ab~S:02", "abS:02xxxxxxxxxxxxxx", 7},
      {"a lone tilde at the end shows nothing", 1, "ab~", "abxxxxxxxxxxxxxxxxxx", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRow(5, 'x', 0x07);
    PrintAt(5, c.col, c.text);
    EXPECT_EQ(Cells(5, 1, 20), c.expectedRow);
    EXPECT_EQ(CursorCol(), c.expectedCursorCol);
    EXPECT_EQ(CursorRow(), 5);
  }
}

TEST_F(ScreenTest, EraseCodeBlanksToTheEndOfTheRowAndStays) {
  FillRow(5, 'x', 0x07);
  FillRow(6, 'y', 0x07);
  SetColour("h");
  PrintAt(5, 70, "~E~");
  EXPECT_EQ(Cells(5, 69, 80), "x           ");
  EXPECT_EQ(CellAttribute(5, 70), 0x4F);
  EXPECT_EQ(CellAttribute(5, 80), 0x4F);
  EXPECT_EQ(Row(6), std::string(80, 'y'));
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorCol(), 70);
}

TEST_F(ScreenTest, EraseOnTheBottomRowDoesNotScroll) {
  FillRow(1, 'a', 0x07);
  PrintAt(25, 1, "message~E~");
  EXPECT_EQ(Row(1), std::string(80, 'a'));
  EXPECT_EQ(Row(25), "message" + std::string(73, ' '));
}

TEST_F(ScreenTest, LineCodeStartsEachLineBelowTheAnchor) {
  PrintAt(3, 10, "one~L~two~L~three");
  EXPECT_EQ(Cells(3, 10, 12), "one");
  EXPECT_EQ(Cells(4, 10, 12), "two");
  EXPECT_EQ(Cells(5, 10, 14), "three");
}

TEST_F(ScreenTest, BeepCodeSoundsTheSpeaker) {
  PrintAt(1, 1, "Wrong~B~");
  EXPECT_EQ(console_->Beeps(), 1);
  EXPECT_EQ(Cells(1, 1, 6), "Wrong ");
}

TEST_F(ScreenTest, UnknownCodeEndsTheProgram) {
  for (const char* text : {"~X~", "abc~ ~", "~9~"}) {
    SCOPED_TRACE(text);
    try {
      PrintAt(1, 1, text);
      ADD_FAILURE() << "no run-time error";
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, kIllegalFunctionCall);
      EXPECT_NE(error.message.find("mark-up"), std::string::npos);
    }
  }
}

TEST_F(ScreenTest, TextWrapsAtColumn80AndScrollsOnlyWhenRow25Overflows) {
  PrintAt(1, 79, "abc");
  EXPECT_EQ(Cells(1, 79, 80), "ab");
  EXPECT_EQ(Cells(2, 1, 1), "c");

  FillRow(1, '1', 0x07);
  FillRow(25, '5', 0x07);
  PrintAt(25, 76, " OVR ");
  EXPECT_EQ(Row(1), std::string(80, '1'));
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorCol(), 80);

  WriteText("z");
  EXPECT_EQ(Row(24), std::string(75, '5') + " OVR ");
  EXPECT_EQ(Row(25), "z" + std::string(79, ' '));
  EXPECT_EQ(CursorCol(), 2);
}

TEST(VisibleLengthTest, CountsOnlyCharactersOutsideCodes) {
  struct Case {
    const char* name;
    const char* text;
    int length;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"plain", "abc", 3},
      {"two colour codes", "~q~Hello~r~ 5", 7},
      {"a code alone", "~E~", 0},
      {"an unclosed code hides the rest", "ab~cd", 2},
      {"tildes are not counted", "~~ab", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleLength(c.text), c.length) << c.name;
  }
}

TEST_F(ScreenTest, SetColourForms) {
  SetColour("h");
  std::string spec = "?";
  SetColour(spec);
  EXPECT_EQ(spec, "h");

  SetPlainColour(3, 1);
  spec = "?";
  SetColour(spec);
  EXPECT_EQ(Screen().attribute, 0x13) << "? changes no colour";

  SetColour("-f");
  EXPECT_EQ(Screen().attribute, 0x0B);
  EXPECT_EQ(CurrentColour(), "h") << "a temporary letter is not made current";
  SetColour("");
  EXPECT_EQ(Screen().attribute, 0x4F);

  SetColour("xyg");
  EXPECT_EQ(CurrentColour(), "g") << "the last character is the letter";
  EXPECT_EQ(Screen().attribute, 0x0F);

  SetColour("G");
  EXPECT_EQ(CurrentColour(), "g") << "no letter, no change";
}

TEST_F(ScreenTest, DefineColourChangesNeitherScreenNorCurrentLetter) {
  SetColour("b");
  const std::uint8_t before = Screen().attribute;
  DefineColour("b", 1, 2, 3, 0);
  EXPECT_EQ(Screen().attribute, before);
  EXPECT_EQ(CurrentColour(), "b");
  SetColour("");
  EXPECT_EQ(Screen().attribute, 0x21);
}

TEST(DefaultColoursTest, EveryLetterHasItsColourAndMonoPair) {
  struct Case {
    char letter;
    std::uint8_t colour, mono;
  };
  const Case cases[] = {
      {'a', 0x40, 0x70}, {'b', 0x4F, 0x70}, {'c', 0x4E, 0x70}, {'d', 0x4F, 0x70}, {'e', 0x4F, 0x70},
      {'f', 0x0B, 0x09}, {'g', 0x0F, 0x0A}, {'h', 0x4F, 0x70}, {'i', 0x4F, 0x70}, {'j', 0x02, 0x0A},
      {'k', 0x02, 0x02}, {'l', 0x02, 0x02}, {'m', 0x02, 0x0A}, {'n', 0x02, 0x02}, {'o', 0x0E, 0x02},
      {'p', 0x0B, 0x0A}, {'q', 0x00, 0x04}, {'r', 0x00, 0x00}, {'z', 0x00, 0x00},
  };
  for (const bool colour : {true, false}) {
    testing::FreshScreen(colour);
    for (const Case& c : cases) {
      SetColour(std::string(1, c.letter));
      EXPECT_EQ(Screen().attribute, colour ? c.colour : c.mono)
          << "letter " << c.letter << (colour ? " colour" : " mono");
    }
  }
}

TEST(DetectDisplayTest, BothAdapterBitsMeanMonochrome) {
  struct Case {
    std::uint8_t equipment;
    std::int16_t colourDisplay;
    std::uint16_t segment;
  };
  const Case cases[] = {{0x20, -1, 0xB800}, {0x10, -1, 0xB800}, {0x30, 0, 0xB000}, {0x3D, 0, 0xB000}};
  for (const Case& c : cases) {
    platform::Bios().equipment = c.equipment;
    DetectDisplay();
    EXPECT_EQ(Screen().ColourDisplay, c.colourDisplay) << int{c.equipment};
    EXPECT_EQ(Screen().VideoSegment, c.segment) << int{c.equipment};
  }
}

TEST(CursorTest, MonochromeDoublesTheScanLines) {
  testing::FreshScreen(false);
  SetCursorShape(3, 6);
  EXPECT_EQ(Video().cursorStartLine, 6);
  EXPECT_EQ(Video().cursorEndLine, 12);
  testing::FreshScreen(true);
  SetCursorShape(3, 6);
  EXPECT_EQ(Video().cursorStartLine, 3);
  EXPECT_EQ(Video().cursorEndLine, 6);
  CursorOff();
  EXPECT_FALSE(Video().cursorVisible);
  CursorOn();
  EXPECT_TRUE(Video().cursorVisible);
}

TEST_F(ScreenTest, PrintCentredRoundsHalvesToEven) {
  struct Case {
    const char* name;
    int left, right;
    const char* text;
    int startCol;
  };
  // offset = (right - left - length + 1) / 2, halves to the even integer.
  const Case cases[] = {
      {"four letters in 1-10: offset 3", 1, 10, "ABCD", 4},
      {"three letters in 1-10: offset 3.5 gives 4", 1, 10, "ABC", 5},
      {"offset 2.5 gives 2", 1, 10, "ABCDE", 3},
      {"even subtitle in 1-80", 1, 80, "VAT RATE MAINTENANCE", 31},
      {"marked-up text counts its codes", 1, 10, "~q~AB", 3},
      {"too long starts left of left", 5, 10, "ABCDEFGHIJ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRow(9, '.', 0x07);
    PrintCentred(9, c.left, c.right, c.text, "");
    const std::string visible = std::string(c.text).find('~') == 0 ? "AB" : c.text;
    EXPECT_EQ(Cells(9, c.startCol, c.startCol + static_cast<int>(visible.size()) - 1), visible);
    EXPECT_EQ(Cells(9, c.startCol - 1, c.startCol - 1), ".");
  }
}

TEST_F(ScreenTest, PrintCentredFillsBlankTheColumnsFirst) {
  struct Case {
    const char* name;
    const char* fill;
    std::uint8_t blankAttribute;
  };
  // Row 9 shows 'x' in 0x1E; the current letter is f (0x0B) and the colour
  // in effect at the call is 0x52.
  const Case cases[] = {
      {"D takes the attribute on screen", "D", 0x1E},
      {"0 blanks in black", "0", 0x00},
      {"C uses the colour in effect", "C", 0x52},
      {"a letter uses that letter", "h", 0x4F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRow(9, 'x', 0x1E);
    SetColour("f");
    SetPlainColour(2, 5);
    PrintCentred(9, 11, 20, "AB", c.fill);
    EXPECT_EQ(Cells(9, 10, 21), "x    AB    x");
    EXPECT_EQ(CellAttribute(9, 11), c.blankAttribute);
    EXPECT_EQ(CellAttribute(9, 20), c.blankAttribute);
    EXPECT_EQ(CellAttribute(9, 21), 0x1E);
    EXPECT_EQ(CurrentColour(), "f");
    if (std::string(c.fill) != "D") {
      EXPECT_EQ(CellAttribute(9, 15), 0x0B) << "text in the current letter";
    }
  }
}

TEST_F(ScreenTest, ShowMessageCentresOrFillsTheMessageLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string expectedColumns;  // columns 1-74
    int beeps;
  };
  const std::string full(74, 'M');
  const Case cases[] = {
      {"visible length 74 from column 1", "~q~" + full, full, 0},
      {"visible length 74 with a beep code", std::string(74, 'B') + "~B~", std::string(74, 'B'), 1},
      {"shorter text centred by its full length", "~q~Hi",
       std::string(34, ' ') + "Hi" + std::string(38, ' '), 0},
      {"a beep code is dropped before centring", "Bad~B~",
       std::string(36, ' ') + "Bad" + std::string(35, ' '), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_->ResetBeeps();
    FillRow(25, 'x', 0x07);
    SetColour("q");
    MoveCursor(7, 33);
    CursorOn();
    ShowMessage(c.text);
    EXPECT_EQ(Cells(25, 1, 74), c.expectedColumns);
    EXPECT_EQ(Cells(25, 75, 80), "xxxxxx");
    EXPECT_EQ(console_->Beeps(), c.beeps);
    EXPECT_EQ(CurrentColour(), "q");
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(CursorCol(), 33);
    EXPECT_FALSE(Video().cursorVisible);
  }
}

TEST_F(ScreenTest, ScreenFrameMatchesGolden) {
  DrawScreenFrame("DATA INTEGRITY CHECK", "Demonstration Company Ltd", "Year 2024", "Bank 1",
                  "01.04.24");
  EXPECT_EQ(CurrentColour(), "i");
  EXPECT_TRUE(testing::MatchesGoldenScreen("toolkit/golden/screen_frame.screen", testing::kTextAndAttributes));
}

TEST_F(ScreenTest, ScreenFramePanelsAreTextNotMarkUp) {
  // The panels carry the headings (a company name read from the control
  // file): a tilde there is shown, and centred by its full length.
  DrawScreenFrame("VAT RATE MAINTENANCE", "CASHBOOK", "Demo~Trading Ltd", "~Z~", "20.12.26");
  const std::string row = platform::ScreenRowText(Video(), 2);
  EXPECT_NE(row.find("\u2502 Demo~Trading Ltd \u2502 ~Z~ \u2502 20.12.26 \u2551"), std::string::npos) << row;
  EXPECT_EQ(CurrentColour(), "i");
}

TEST_F(ScreenTest, GoldenMismatchNamesTheDifferingRows) {
  if (std::getenv("CASHBOOK_UPDATE_GOLDEN") != nullptr) GTEST_SKIP() << "would rewrite the golden file";
  DrawScreenFrame("DATA INTEGRITY CHECK", "Demonstration Company Ltd", "Year 2024", "Bank 1",
                  "01.04.24");
  SetColour("h");
  PrintAt(4, 1, "changed");
  const ::testing::AssertionResult result =
      testing::MatchesGoldenScreen("toolkit/golden/screen_frame.screen", testing::kTextAndAttributes);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("row 4:\n  expected |                              DATA"), std::string::npos) << message;
  EXPECT_NE(message.find("  actual   |changed                       DATA"), std::string::npos) << message;
  EXPECT_NE(message.find("attributes row 4:"), std::string::npos) << message;
  EXPECT_EQ(message.find("row 5:"), std::string::npos) << message;
}

// A coloured line drawn again leaves exactly what PrintAt of its mark-up
// leaves: the cells, the cursor, the output colour and the wrap state,
// whatever the screen held before; lines that reach column 80 or have no
// colour code before their first character take PrintAt's cases too.
TEST_F(ScreenTest, ColouredLineDrawsAsPrintAtDoes) {
  struct Case {
    int row, col;
    const char* text;
    const char* changed;  // new characters, or nullptr
  };
  const Case cases[] = {
      {9, 11, "~q~BANK ACCOUNT 1 Page ~r~001~q~: Receipts ~r~000", "BANK ACCOUNT 1 Page 042: Receipts 999"},
      {3, 1, "plain start ~r~then red~q~", nullptr},
      {25, 70, "~q~ten chars!~r~", nullptr},       // reaches column 80 on the last row
      {25, 71, "~r~ninechars", nullptr},          // ends in column 80 exactly
      {12, 5, "~q~open code ~rno closing", nullptr},
      {4, 2, "", nullptr},
  };
  DefineColour("q", 11, 0, 2, 0);
  DefineColour("r", 15, 0, 10, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ColouredLine line(c.text);
    std::string expectedText = c.text;
    if (c.changed != nullptr) {
      ASSERT_EQ(static_cast<int>(std::string(c.changed).size()), line.Length());
      for (int k = 0; k < line.Length(); ++k) line.Put(k, c.changed[k]);
      expectedText = line.MarkedUp();
    }
    auto prepare = [] {
      for (int row = 1; row <= 25; ++row) FillRow(row, '.', 0x1E);
      SetPlainColour(4, 1);
      MoveCursor(7, 7);
    };
    // Twice: the second time after "r" has been defined again, which the
    // line must pick up although its cells were made before.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) DefineColour("r", 12, 1, 2, 0);
      prepare();
      PrintAt(c.row, c.col, expectedText);
      const auto cells = Video().cells;
      const int row = Video().cursorRow, col = Video().cursorCol;
      const auto attribute = Screen().attribute;
      const bool wrap = Screen().pendingWrap;
      prepare();
      line.Draw(c.row, c.col);
      EXPECT_TRUE(cells == Video().cells) << "pass " << pass;
      EXPECT_EQ(Video().cursorRow, row);
      EXPECT_EQ(Video().cursorCol, col);
      EXPECT_EQ(Screen().attribute, attribute);
      EXPECT_EQ(Screen().pendingWrap, wrap);
    }
    DefineColour("r", 15, 0, 10, 0);
  }
  // The characters changed in place show in the mark-up it stands for.
  ColouredLine line("~q~Page ~r~001");
  line.Put(7, '7');
  EXPECT_EQ(line.MarkedUp(), "~q~Page ~r~007");
}

// A refusal stays on the message line over the next prompt only; a new
// program run starts without one.
TEST_F(ScreenTest, ARefusalStandsOverOnePromptAndNotIntoTheNextProgram) {
  ShowRefusal("That code is already in use");
  ShowPromptUnlessRefused("Enter the code");
  EXPECT_NE(Row(25).find("That code is already in use"), std::string::npos) << Row(25);
  ShowPromptUnlessRefused("Enter the name");
  EXPECT_NE(Row(25).find("Enter the name"), std::string::npos) << Row(25);

  ShowRefusal("Not a date");
  ForgetRefusal();
  ShowPromptUnlessRefused("Enter the date");
  EXPECT_NE(Row(25).find("Enter the date"), std::string::npos) << Row(25);

  ShowRefusal("Not an amount");
  ResetProgramState();
  ShowPromptUnlessRefused("Enter the amount");
  EXPECT_NE(Row(25).find("Enter the amount"), std::string::npos) << Row(25);
}

}  // namespace
}  // namespace cashbook

