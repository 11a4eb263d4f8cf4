/*
 * Checks print runs to a file, to the screen and to the printer device, and the driver file that
 * supplies the printer codes. A run goes through BeginPrintRun, PrintLine for each line and
 * EndPrintRun, all sharing the state in Print(): headings, codes, lines left, the cancel flag and
 * OutputChannel, where 0 means the screen. The channel must be set before the run begins, and
 * EndPrintRun closes it. Printed files are split back into pages and lines; prompts and error
 * boxes are answered by scripted keys and checked in snapshots of the screen.
 */
#include "services/print_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/file_layer.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

constexpr const char* kReportFile = "REPORT.PRN";
// Serves both as the page-start code of a run and as the mark at which PrintedPages cuts the file.
const std::string kFormFeed = "\f";

// Gives at least one piece, and an empty last one when the text ends in the separator:
// "a\r\nb\r\n" becomes "a", "b" and "". The separator must not be empty, since the search would
// then find it at the same place forever.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto found = text.find(separator, start);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

// The lines of one printed page (the text between two page-start codes).
std::vector<std::string> PageLines(const std::string& page) {
  std::vector<std::string> lines = Split(page, "\r\n");
  EXPECT_EQ(lines.back(), "") << "every printed line ends in CR LF";
  // Removes the empty piece behind the last CR LF, which is no printed line.
  lines.pop_back();
  return lines;
}

// The screen's characters in code page 437, 80 per row.
std::string ScreenCells() {
  std::string cells;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) cells += static_cast<char>(platform::CellCharacter(row, col));
  }
  return cells;
}

// Rows count from 1, so row 12 starts at character 880. Later checks such as substr(27, 22) count
// from 0 within the row and so start at column 28.
std::string RowOf(const std::string& screen, int row) { return screen.substr((row - 1) * 80, 80); }

std::string Row(int row) { return RowOf(ScreenCells(), row); }

// Fills all 80 columns, so the page number has room for its 8 characters in columns 73 to 80.
std::string Heading2() { return "Company heading" + std::string(65, ' '); }

class PrintRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    console_->SetScreenSink([this] { screens_.push_back(ScreenCells()); });
  }

  void Keys(const std::string& script) { ASSERT_TRUE(console_->AppendScript(script)) << script; }

  void UseHeadings(int count) {
    auto& state = Print();
    state.HeadingCount = static_cast<std::int16_t>(count);
    for (int i = 0; i < count; ++i) state.Headings[i] = "Heading " + std::to_string(i + 1);
    // The second heading line is the one that receives the page number.
    if (count >= 2) state.Headings[1] = Heading2();
  }

  void OpenReportFile() {
    const int number = OpenOutput(kReportFile);
    ASSERT_GT(number, 0);
    // A channel other than 0 is what turns the run into a printer run.
    Print().OutputChannel = static_cast<std::int16_t>(number);
  }

  // Pages of the printed file: what follows each page-start code.
  std::vector<std::vector<std::string>> PrintedPages() {
    const std::vector<std::string> pieces = Split(testing::ReadFileBytes(kReportFile), kFormFeed);
    // An expectation that lets the test go on, because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_EQ(pieces.front(), "") << "the first page starts with its page-start code";
    std::vector<std::vector<std::string>> pages;
    for (std::size_t i = 1; i < pieces.size(); ++i) pages.push_back(PageLines(pieces[i]));
    return pages;
  }

  testing::TempInstallation home_;
  platform::HeadlessConsole* console_ = nullptr;
  std::vector<std::string> screens_;
};

// ---------------------------------------------------------------------------
// Printer runs.

TEST_F(PrintRunTest, EightHeadingsLeaveFiftyFiveBodyLinesAndNumberThePages) {
  // A page has 66 lines, of which 3 stay free: 66 - 8 - 3 = 55 are left for the body. The 56th
  // line therefore opens page 2, which ends up with 8 + 1 = 9 lines.
  UseHeadings(8);
  Print().PageStartCode = kFormFeed;
  OpenReportFile();
  BeginPrintRun();
  for (int i = 1; i <= 56; ++i) PrintLine("Line " + std::to_string(i) + "   ");
  EndPrintRun();
  // Ending the run closes the file and clears the channel, so another run without a new channel
  // would go to the screen.
  EXPECT_EQ(Print().OutputChannel, 0);

  const auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 8u + 55u);
  EXPECT_EQ(pages[0][0], "Heading 1");
  EXPECT_EQ(pages[0][1], "Company heading" + std::string(57, ' ') + "Page 001");
  EXPECT_EQ(pages[0][8], "Line 1") << "trailing blanks are not sent";
  EXPECT_EQ(pages[0][62], "Line 55");
  ASSERT_EQ(pages[1].size(), 9u);
  EXPECT_EQ(pages[1][1].substr(72), "Page 002");
  EXPECT_EQ(pages[1][8], "Line 56");
}

TEST_F(PrintRunTest, PageNumberStaysWithinAShortHeadingLine) {
  UseHeadings(2);
  Print().Headings[1] = std::string(75, '-');
  OpenReportFile();
  BeginPrintRun();
  PrintLine("Body");
  EndPrintRun();
  const auto lines = PageLines(testing::ReadFileBytes(kReportFile));
  // The page number is laid over the heading from column 73 and cut at the heading's own length:
  // 75 dashes leave room for 3 characters, "Pag".
  EXPECT_EQ(lines[1], std::string(72, '-') + "Pag");
}

TEST_F(PrintRunTest, BlockThatDoesNotFitEndsThePageWithContinued) {
  UseHeadings(8);
  Print().PageStartCode = kFormFeed;
  OpenReportFile();
  BeginPrintRun();
  for (int i = 1; i <= 52; ++i) PrintLine("Line " + std::to_string(i));
  ASSERT_EQ(Print().LinesLeft, 3);
  // Set once before the block with the number of its lines. Only 55 - 52 = 3 lines are left, so
  // the first line of the block moves to a new page, and the old one is filled with two blank
  // lines and "Continued ...".
  Print().KeepTogether = 5;
  for (int i = 1; i <= 5; ++i) PrintLine("Block " + std::to_string(i));
  // Back to 0 by the end of the block, so the lines after it are not held together by accident.
  EXPECT_EQ(Print().KeepTogether, 0);
  EndPrintRun();

  const auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 63u) << "the page is filled, not overrun";
  EXPECT_EQ(pages[0][60], "");
  EXPECT_EQ(pages[0][61], "");
  EXPECT_EQ(pages[0][62], "Continued ...");
  ASSERT_EQ(pages[1].size(), 13u);
  EXPECT_EQ(pages[1][8], "Block 1");
  EXPECT_EQ(pages[1][12], "Block 5");
}

TEST_F(PrintRunTest, BlockThatFitsStaysOnThePage) {
  UseHeadings(8);
  Print().PageStartCode = kFormFeed;
  OpenReportFile();
  BeginPrintRun();
  for (int i = 1; i <= 50; ++i) PrintLine("Line " + std::to_string(i));
  // After 50 lines exactly 5 are left. A block that just fills the page still fits, so neither a
  // new page nor "Continued ..." may appear.
  Print().KeepTogether = 5;
  for (int i = 1; i <= 5; ++i) PrintLine("Block " + std::to_string(i));
  EndPrintRun();
  const auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].back(), "Block 5");
}

TEST_F(PrintRunTest, NewReportSectionRestartsNumberingOnANewPage) {
  UseHeadings(2);
  Print().PageStartCode = kFormFeed;
  OpenReportFile();
  BeginPrintRun();
  for (int i = 1; i <= 62; ++i) PrintLine("First " + std::to_string(i));  // two pages
  NewReportSection();
  PrintLine("Second section");
  EndPrintRun();
  const auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0][1].substr(72), "Page 001");
  EXPECT_EQ(pages[1][1].substr(72), "Page 002");
  EXPECT_EQ(pages[2][1].substr(72), "Page 001");
  EXPECT_EQ(pages[2][2], "Second section");
}

TEST_F(PrintRunTest, MarkUpBecomesDoubleWidthCodesOnThePrinter) {
  auto& state = Print();
  state.DoubleOn = "\x1BW\x01";
  state.DoubleOff = "\x1BW";
  // The zero byte is added as a character, because assigning a literal would stop in front of it.
  state.DoubleOff += '\0';
  OpenReportFile();
  BeginPrintRun();
  PrintLine("Total ~DN~VAT~DF~ due");
  PrintLine("~C~Body centre code ~x~goes");
  // A tilde with no second one after it is no mark-up and is printed. The line above shows that
  // codes between two tildes, even an unknown one, are taken out.
  PrintLine("A lone ~ tilde stays");
  EndPrintRun();
  const auto lines = PageLines(testing::ReadFileBytes(kReportFile));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Total " + state.DoubleOn + "VAT" + state.DoubleOff + " due");
  EXPECT_EQ(lines[1], "Body centre code goes");
  EXPECT_EQ(lines[2], "A lone ~ tilde stays");
}

// Text from the files, marked with PrintText, reaches the printer and the
// screen as it stands, beside the line's own mark-up.
TEST_F(PrintRunTest, DataTextPrintsAsItStands) {
  auto& state = Print();
  state.DoubleOn = "\x1BW\x01";
  state.DoubleOff = "\x1BW0";
  // Tildes alone, in pairs, at the ends and shaped like real codes: each of these would be read as
  // mark-up without PrintText.
  const std::vector<std::string> texts = {"50~50", "a~Z~b", "~DN~", "~~", "~", "no tilde", "x~"};
  OpenReportFile();
  BeginPrintRun();
  // The same text stands on both sides of a real code, so a tilde left over from the first copy
  // would spoil what follows.
  for (const std::string& text : texts) PrintLine(PrintText(text) + "|~DN~x~DF~|" + PrintText(text));
  EndPrintRun();
  const auto lines = PageLines(testing::ReadFileBytes(kReportFile));
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t index = 0; index < texts.size(); ++index) {
    EXPECT_EQ(lines[index], texts[index] + "|" + state.DoubleOn + "x" + state.DoubleOff + "|" + texts[index]);
  }
  EXPECT_EQ(PrintText("plain"), "plain");
}

TEST_F(PrintRunTest, BlankLinesBelowTheHeadingsAreDropped) {
  UseHeadings(1);
  Print().PageStartCode = kFormFeed;
  OpenReportFile();
  BeginPrintRun();
  // Blank lines are dropped only until the first text below the headings; the one between "First"
  // and "Second" is printed as an empty line.
  PrintLine("");
  PrintLine("    ");
  PrintLine("First");
  PrintLine("   ");
  PrintLine("Second");
  EndPrintRun();
  const auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"Heading 1", "First", "", "Second"}));
  // The dropped lines still took their place on the page.
  EXPECT_EQ(Print().LinesLeft, 66 - 1 - 3 - 5);
}

TEST_F(PrintRunTest, AUtf8TextDriverWritesUtf8LinesEndingInLineFeeds) {
  struct Row {
    const char* name;
    bool utf8;
    std::string expected;
  };
  // "Café" and a pound sign in code page 437; the page-start code and
  // the double-width codes pass unchanged.
  const std::vector<Row> rows = {
      {"code page 437 driver", false, "\fCaf\x82 Ltd\r\n\x9C" "5.00 \x0E" "due\x14\r\n"},
      {"UTF-8 text driver", true, "\fCaf\xC3\xA9 Ltd\n\xC2\xA3" "5.00 \x0E" "due\x14\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(kReportFile);
    // Each row starts from a fresh state, so that no code or line count of the row before it
    // remains.
    Print() = PrintState{};
    Print().HeadingCount = 1;
    Print().Headings[0] = "Caf\x82 Ltd";
    Print().PageStartCode = kFormFeed;
    Print().DoubleOn = "\x0E";
    Print().DoubleOff = "\x14";
    Print().TextInUtf8 = row.utf8;
    OpenReportFile();
    BeginPrintRun();
    // The literal is split because a hex escape takes in all hex digits that follow it: written
    // together, the 5 would become part of the escape.
    PrintLine("\x9C" "5.00 ~DN~due~DF~");
    EndPrintRun();
    EXPECT_EQ(testing::ReadFileBytes(kReportFile), row.expected);
  }
}

TEST_F(PrintRunTest, PrintLineEmptiesItsLine) {
  OpenReportFile();
  BeginPrintRun();
  std::string line = "Some text";
  PrintLine(line);
  // PrintLine clears the caller's string, so a caller that wants the same text twice must keep a
  // copy.
  EXPECT_EQ(line, "");
  EndPrintRun();
}

// ---------------------------------------------------------------------------
// Centring and double-width helpers.

struct CentreCase {
  const char* name;
  // Empty stands for a printer without double width; the test then leaves the closing code empty
  // too.
  std::string doubleOn;
  std::string text;
  std::string expected;
};

class CentreHeadingTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreHeadingTest, Centres) {
  const CentreCase& c = GetParam();
  // There is no fixture here, so the shared print state is reset by hand before the codes are set.
  Print() = PrintState{};
  Print().DoubleOn = c.doubleOn;
  Print().DoubleOff = c.doubleOn.empty() ? "" : "]";
  std::string text = c.text;
  EXPECT_EQ(CentreHeading(text), c.expected);
  // CentreHeading works on the string it is given. A caller that needs the code again, as the
  // repeated page headings do, must pass a copy.
  EXPECT_EQ(text.rfind("~C~", 0), std::string::npos) << "the code is removed from the caller's text";
}

// Double width counts each letter twice: 30 letters take 60 columns and leave (80 - 60) / 2 = 10
// blanks, and 40 fill the line. At 41 the line would need 82 columns, so normal width is used.
// Halves go to the even number, and a text wider than the line gets no blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, CentreHeadingTest,
    ::testing::Values(
        CentreCase{"ThirtyInDoubleWidth", "[", "~C~" + std::string(30, 'T'),
                   std::string(10, ' ') + "[" + std::string(30, 'T') + "]"},
        CentreCase{"FortyInDoubleWidth", "[", "~C~" + std::string(40, 'F'), "[" + std::string(40, 'F') + "]"},
        CentreCase{"FortyOneIsNormalWidth", "[", "~C~" + std::string(41, 'G'),
                   std::string(20, ' ') + std::string(41, 'G')},  // 19.5 rounds to 20
        CentreCase{"ThirtyWithoutCodes", "", "~C~" + std::string(30, 'T'),
                   std::string(25, ' ') + std::string(30, 'T')},
        CentreCase{"HalfRoundsDownToEven", "", "~C~" + std::string(31, 'O'),
                   std::string(24, ' ') + std::string(31, 'O')},  // 24.5
        CentreCase{"HalfRoundsUpToEven", "", "~C~" + std::string(33, 'O'),
                   std::string(24, ' ') + std::string(33, 'O')},  // 23.5
        CentreCase{"WiderThanTheLine", "", "~C~" + std::string(85, 'W'), std::string(85, 'W')},
        CentreCase{"NoCodeUnchanged", "[", "Plain heading", "Plain heading"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleSpacesTest, HalvesOnlyForADoubleWidthPrinter) {
  Print() = PrintState{};
  EXPECT_EQ(DoubleSpaces(7), std::string(7, ' '));
  Print().DoubleOn = "\x0E";
  EXPECT_EQ(DoubleSpaces(7), std::string(7, ' ')) << "the screen shows normal columns";
  // Just a number other than 0, with no file opened: DoubleSpaces only looks at whether the output
  // goes to a printer.
  Print().OutputChannel = 3;
  EXPECT_EQ(DoubleSpaces(7), std::string(4, ' '));  // 3.5 to even
  EXPECT_EQ(DoubleSpaces(5), std::string(2, ' '));  // 2.5 to even
  EXPECT_EQ(DoubleSpaces(6), std::string(3, ' '));
  // Print() is shared by the tests in this program, so the channel and code set here are cleared
  // again.
  Print() = PrintState{};
}

// ---------------------------------------------------------------------------
// Screen runs.

TEST_F(PrintRunTest, ScreenRunShowsTwentyRowsThenScrollsByTen) {
  PrintAt(10, 5, "Screen before the run");
  UseHeadings(2);
  // The first wait is the "more" prompt after 18 body lines (rows 4-21).
  Keys("{Screen}{Enter}{Screen}{Enter}");
  BeginPrintRun();
  for (int i = 1; i <= 19; ++i) PrintLine("Line " + std::to_string(i));
  ASSERT_EQ(screens_.size(), 1u);
  const std::string& more = screens_[0];
  EXPECT_EQ(RowOf(more, 2).substr(0, 9), "Heading 1");
  EXPECT_EQ(RowOf(more, 4).substr(0, 6), "Line 1");
  EXPECT_EQ(RowOf(more, 21).substr(0, 7), "Line 18");
  EXPECT_EQ(RowOf(more, 23), "Press any key to display more (ESC - Cancel)" + std::string(36, ' '));
  // After the key: rows 12-21 moved up ten rows, the new line below them.
  EXPECT_EQ(Row(11).substr(0, 7), "Line 18");
  EXPECT_EQ(Row(12).substr(0, 7), "Line 19");
  EXPECT_EQ(Row(13), std::string(80, ' '));
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EndPrintRun();
  ASSERT_EQ(screens_.size(), 2u);
  EXPECT_EQ(RowOf(screens_[1], 23).substr(0, 52), "This print-run has ended - Press any key to continue");
  EXPECT_EQ(Row(10).substr(4, 21), "Screen before the run") << "the screen is restored";
  // The slot held the program's screen during the run, and its flag must not go on claiming that
  // after the screen has been put back.
  EXPECT_NE(SlotFlag(kPrintRunSlot), 'P');
}

TEST_F(PrintRunTest, ScreenRunDrawsRulesAndPagesWithEndOfPage) {
  UseHeadings(2);
  BeginPrintRun();
  EXPECT_EQ(SlotFlag(kPrintRunSlot), 'P');
  EXPECT_EQ(platform::CellCharacter(1, 1), 4);
  EXPECT_EQ(platform::CellCharacter(22, 80), 4);
  EXPECT_EQ(platform::CellAttribute(22, 80), 12);
  // Page 1 holds 61 body lines; 18 show before the first "more" prompt and
  // ten after each further one.
  std::string keys;
  for (int i = 0; i < 5; ++i) keys += "{Enter}";
  keys += "{Screen}{Enter}";
  Keys(keys);
  for (int i = 1; i <= 62; ++i) PrintLine("Line " + std::to_string(i));
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(RowOf(screens_[0], 23),
            "End Of Page 1. Press any key to continue   (ESC - Cancel)" + std::string(23, ' '));
  // Page 2 on a cleared page: headings with its number, then the line.
  EXPECT_NE(Row(3).find("Page 002"), std::string::npos);
  // The new page again has its rule on row 1 and the two headings on rows 2 and 3.
  EXPECT_EQ(Row(4).substr(0, 7), "Line 62");
  EXPECT_EQ(Row(5), std::string(80, ' '));
}

TEST_F(PrintRunTest, ScreenShowsMarkUpPlainlyAndDoubleWidthLetterSpaced) {
  auto& state = Print();
  state.DoubleOn = "\x1BW\x01";
  state.DoubleOff = "\x1BW";
  state.DoubleOff += '\0';
  state.HighlightOn = "\x1B" "E";
  state.HighlightOff = "\x1B" "F";
  state.HeadingCount = 1;
  state.Headings[0] = "~C~" + std::string(30, 'H');
  BeginPrintRun();
  EXPECT_EQ(state.HighlightOn, "") << "highlight codes are not for the screen";
  PrintLine("Total ~DN~VAT~DF~ due");
  PrintLine("~C~Centred code gone");
  std::string spaced;
  // On the screen double width is a blank after each letter, so 30 letters fill 60 columns with 10
  // blanks on either side, as on paper.
  for (int i = 0; i < 30; ++i) spaced += "H ";
  EXPECT_EQ(Row(2), std::string(10, ' ') + spaced + std::string(10, ' '));
  EXPECT_EQ(Row(3).substr(0, 13), "Total VAT due");
  EXPECT_EQ(Row(4).substr(0, 18), "Centred code gone ");
  Keys("{Enter}");
  EndPrintRun();
  // A screen run empties the highlight codes at its start, so EndPrintRun has to bring them back
  // or later printer runs would lose them.
  EXPECT_EQ(state.HighlightOn, "\x1B" "E") << "put back after the run";
  EXPECT_EQ(state.HighlightOff, "\x1B" "F");
  EXPECT_EQ(state.Headings[0].substr(0, 3), "~C~") << "the heading is centred again on every page";
}

TEST_F(PrintRunTest, EscapeAndEnterCancelTheRun) {
  OpenReportFile();
  BeginPrintRun();
  PrintLine("Before");
  // Queued after the first line, so that line is printed undisturbed and the next PrintLine meets
  // the Escape. The box proposes Y, and Enter accepts it.
  Keys("{Typed}{Esc}{Screen}{Enter}");
  PrintLine("Stopped here");
  EXPECT_EQ(Print().PrintCancelled, -1);
  PrintLine("Skipped");
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(RowOf(screens_[0], 12).substr(27, 23), "Stop Printing [Y/N] ? Y");
  EndPrintRun();
  // The line that met the Escape is not printed either, and after the cancel PrintLine sends
  // nothing more.
  EXPECT_EQ(PageLines(testing::ReadFileBytes(kReportFile)), std::vector<std::string>{"Before"});
}

TEST_F(PrintRunTest, AnsweringNoLetsTheRunGoOn) {
  OpenReportFile();
  BeginPrintRun();
  // Lies where the box will be drawn, so it shows whether the region comes back after the answer.
  PrintAt(12, 28, "under the box");
  Keys("{Typed}{Esc}N");
  PrintLine("Goes on");
  EXPECT_EQ(Print().PrintCancelled, 0);
  EXPECT_EQ(Row(12).substr(27, 13), "under the box") << "the region is restored";
  EndPrintRun();
  // The line during which the question came up is still printed once the answer is N.
  EXPECT_EQ(PageLines(testing::ReadFileBytes(kReportFile)), std::vector<std::string>{"Goes on"});
}

TEST_F(PrintRunTest, EscapeAtTheMorePromptCancelsAScreenRun) {
  Keys("{Esc}{Enter}{Screen}{Enter}");
  BeginPrintRun();
  for (int i = 1; i <= 25; ++i) PrintLine("Line " + std::to_string(i));
  EXPECT_EQ(Print().PrintCancelled, -1);
  EndPrintRun();
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(RowOf(screens_[0], 23).substr(0, 61),
            "This print-run has been cancelled - Press any key to continue");
}

TEST_F(PrintRunTest, SecondRunKeepsTheHighlightCodes) {
  Print().HighlightOn = "\x1B" "E";
  BeginPrintRun();
  // The first begin has already emptied the codes for the screen. A second one must not store the
  // empty text as the value to put back.
  BeginPrintRun();
  Keys("{Enter}");
  EndPrintRun();
  EXPECT_EQ(Print().HighlightOn, "\x1B" "E");
}

// ---------------------------------------------------------------------------
// Printer failures.

TEST_F(PrintRunTest, PrinterErrorRetrySendsTheLineAgain) {
  OpenReportFile();
  BeginPrintRun();
  PrintAt(13, 30, "covered text");
  // Armed after the run has begun, so the fault strikes the first attempt to send the line below.
  // It works once, so Retry succeeds.
  platform::InjectFault(1, platform::error::kDiskFull);
  Keys("{Screen}R");
  PrintLine("After the retry");
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(RowOf(screens_[0], 12).substr(27, 22), " *** Printer Error ***");
  EXPECT_EQ(RowOf(screens_[0], 13).substr(29, 18), "Press [R] to Retry");
  EXPECT_EQ(RowOf(screens_[0], 14).substr(29, 17), "Press [Q] to Quit");
  EXPECT_EQ(console_->Beeps(), 1);
  EXPECT_EQ(Row(13).substr(29, 12), "covered text");
  EXPECT_EQ(Print().PrintCancelled, 0);
  PrintLine("Next");
  EndPrintRun();
  // The line appears once: the failed attempt left nothing in the file, and the retry sent all of
  // it.
  EXPECT_EQ(PageLines(testing::ReadFileBytes(kReportFile)),
            (std::vector<std::string>{"After the retry", "Next"}));
}

TEST_F(PrintRunTest, PrinterErrorQuitSkipsTheRestOfTheRun) {
  OpenReportFile();
  BeginPrintRun();
  PrintLine("Sent");
  platform::InjectFault(1, platform::error::kDeviceIo);
  Keys("{Enter}");  // Enter means Quit
  PrintLine("Lost");
  EXPECT_EQ(Print().PrintCancelled, -1);
  PrintLine("Skipped");
  EndPrintRun();
  // Quit drops the failed line as well as the ones after it, but what was printed earlier stays.
  EXPECT_EQ(PageLines(testing::ReadFileBytes(kReportFile)), std::vector<std::string>{"Sent"});
}

TEST_F(PrintRunTest, PrinterErrorAbortEndsTheProgram) {
  OpenReportFile();
  BeginPrintRun();
  platform::InjectFault(1, platform::error::kDeviceIo);
  Keys("A");
  // Abort in this box passes the original error on as a RuntimeError from PrintLine. The file
  // error dialog, in contrast, ends the package with a PackageEnd.
  try {
    PrintLine("Fails");
    FAIL() << "the program went on";
  } catch (const platform::RuntimeError& error) {
    EXPECT_EQ(error.number, platform::error::kDeviceIo);
  }
}

TEST_F(PrintRunTest, ClosedPrinterPipeOpensTheErrorBox) {
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  // A command that ends at once without reading its input, so the pipe soon has no reader.
  platform::SetPrinterSetting({platform::PrinterSetting::Command, "exit 0"});
  const int number = OpenOutput("LPT1:BIN");
  ASSERT_GT(number, 0);
  Print().OutputChannel = static_cast<std::int16_t>(number);
  // Without this wait the outcome would depend on whether the command had ended before the line
  // was sent.
  platform::WaitForPrintCommands();  // the command has gone
  BeginPrintRun();
  Keys("{Screen}Q");
  PrintLine("Nobody reads this");
  EXPECT_EQ(Print().PrintCancelled, -1);
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(RowOf(screens_[0], 12).substr(27, 22), " *** Printer Error ***");
  EndPrintRun();
  platform::SetPrinterSetting(saved);
}

TEST_F(PrintRunTest, PrinterReadyAsksTheDeviceOnlyWhenChecking) {
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  // A folder that cannot be made: its parent is missing.
  platform::SetPrinterSetting({platform::PrinterSetting::Folder, "NO-SUCH-FOLDER/DEEPER"});
  Print().CheckPrinter = 0;
  // -1 stands for yes. With the check switched off the answer is yes even though this folder
  // cannot be made.
  EXPECT_EQ(PrinterReady(), -1);
  Print().CheckPrinter = -1;
  EXPECT_EQ(PrinterReady(), 0);
  platform::SetPrinterSetting({platform::PrinterSetting::Folder, "DATA"});
  EXPECT_EQ(PrinterReady(), -1);
  platform::SetPrinterSetting(saved);
}

// ---------------------------------------------------------------------------
// The driver file.

struct DriverCase {
  const char* name;
  std::string file;
  // Compared with the last field of each record, not with the label that is shown to the user.
  std::string printerName;
  std::string expectedLabel;
  std::string expectedPageStart;
  std::string expectedDoubleOn;
  std::string expectedDoubleOff;
  std::string expectedHighlightOn;
  std::string expectedHighlightOff;
};

// The first line gives the number of records. A record holds the label, the codes for page start,
// double width on and off and highlight on and off, and last the name it is selected by. "27,87,1"
// decodes to ESC, W and a byte 1; a 0, as in the double-off field, is left out, and blanks around
// numbers do not matter.
const std::string kTwoPrinters =
    "2\r\n"
    "\"Plain\",\"\",\"\",\"\",\"\",\"\",PLAIN\r\n"
    "\"Dot matrix\",\"12\",\"27,87,1\",\" 27 , 87 , 0 \",\"27,69\",\"27,70\",DOTMATRIX\r\n";

class LoadPrinterDriverTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(LoadPrinterDriverTest, SelectsAndDecodes) {
  const DriverCase& c = GetParam();
  // Lives in the test body instead of a fixture, so it must come before the driver file is written
  // for that file to land in the temporary installation.
  testing::TempInstallation home;
  testing::FreshScreen();
  testing::WriteFileBytes("PRINTERS.DRV", c.file);
  Print().PrinterName = c.printerName;
  LoadPrinterDriver();
  const auto& state = Print();
  EXPECT_EQ(state.PrinterLabel, c.expectedLabel);
  EXPECT_EQ(state.PageStartCode, c.expectedPageStart);
  EXPECT_EQ(state.DoubleOn, c.expectedDoubleOn);
  EXPECT_EQ(state.DoubleOff, c.expectedDoubleOff);
  EXPECT_EQ(state.HighlightOn, c.expectedHighlightOn);
  EXPECT_EQ(state.HighlightOff, c.expectedHighlightOff);
  // The driver is the only file the layer opens here and so gets entry 1; a blank mode shows that
  // it was closed.
  EXPECT_EQ(FileLayer().table[1].mode, ' ') << "the driver file is closed";
}

// When no name matches, the first record's codes are used but the label stays empty. A record cut
// short does not count as read. Numbers are rounded, so 12.6 gives 13, and of "0,-5,abc,300,14"
// only 14 remains. A count that is no number means no records at all, and reading stops at the
// end-of-file mark.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadPrinterDriverTest,
    ::testing::Values(
        DriverCase{"SecondRecordMatches", kTwoPrinters, "DOTMATRIX", "Dot matrix", "\f", "\x1BW\x01", "\x1BW",
                   "\x1B" "E", "\x1B" "F"},
        DriverCase{"NoMatchUsesTheFirst", kTwoPrinters, "LASER", "", "", "", "", "", ""},
        DriverCase{"FirstRecordMatches", kTwoPrinters, "PLAIN", "Plain", "", "", "", "", ""},
        DriverCase{"LineEndsAndCommasAlike",
                   "2\n\"A\"\n\"1\"\n\"2\"\n\"3\"\n\"4\"\n\"5\"\nFIRST\n"
                   "\"B\",\"12.6\",\"0,-5,abc,300,14\",\"20\",\"\",\"\",SECOND\n",
                   "SECOND", "B", "\r", "\x0E", "\x14", "", ""},
        DriverCase{"CountBeyondTheRecordsRead", "9\r\n\"X\",\"12\",\"1\",\"2\",\"3\",\"4\",ONLY\r\n", "NONE", "",
                   "\f", "\x01", "\x02", "\x03", "\x04"},
        DriverCase{"RecordCutShortIsNotUsed",
                   "2\r\n\"X\",\"12\",\"1\",\"2\",\"3\",\"4\",ONLY\r\n\"Y\",\"7\",\"8\"", "Y", "", "\f", "\x01",
                   "\x02", "\x03", "\x04"},
        DriverCase{"UnclosedQuoteRunsToTheLineEnd", "1\r\n\"Broken,\"12\",\"\",\"\",\"\",\"\",X\r\n", "X", "",
                   "", "", "", "", ""},
        DriverCase{"CountNotANumber", "many\r\n\"X\",\"12\",\"1\",\"2\",\"3\",\"4\",ONLY\r\n", "ONLY", "", "", "",
                   "", "", ""},
        DriverCase{"EmptyFile", "", "PLAIN", "", "", "", "", "", ""},
        DriverCase{"EndOfFileMark", "1\r\n\"X\",\"12\",\"1\",\"2\",\"3\",\"4\",ONLY\r\n\x1A garbage", "ONLY", "X",
                   "\f", "\x01", "\x02", "\x03", "\x04"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShippedPrinterDriverTest, FirstRecordIsPlainAndOthersHaveCodes) {
  testing::TempInstallation home;  // copies the shipped PRINTERS.DRV
  testing::FreshScreen();
  Print().PrinterName = "PLAIN";
  LoadPrinterDriver();
  EXPECT_EQ(Print().PrinterLabel, "Plain text printer");
  EXPECT_EQ(Print().DoubleOn, "");
  // Every page starts on a new sheet, so that 66-line pages never drift.
  EXPECT_EQ(Print().PageStartCode, "\f");
  EXPECT_FALSE(Print().TextInUtf8);
  // Clears what the previous printer loaded, so that each group of checks sees only its own
  // record.
  Print() = PrintState{};
  Print().PrinterName = "TEXT-UTF8";
  LoadPrinterDriver();
  EXPECT_EQ(Print().PrinterLabel, "Plain text (UTF-8)");
  EXPECT_EQ(Print().DoubleOn, "");
  EXPECT_EQ(Print().PageStartCode, "\f");
  EXPECT_TRUE(Print().TextInUtf8);
  Print() = PrintState{};
  Print().PrinterName = "DOTMATRIX";
  LoadPrinterDriver();
  EXPECT_EQ(Print().PrinterLabel, "Dot matrix (ESC/P)");
  EXPECT_EQ(Print().DoubleOn, "\x1BW\x01");
  // ESC W takes one parameter byte; "0" (48) ends double width, since a
  // code 0 in the file is skipped and the printer would take the next
  // byte of the line as the parameter.
  EXPECT_EQ(Print().DoubleOff, "\x1BW0");
  EXPECT_EQ(Print().PageStartCode, "\f");
}

// Every number of every code value in the shipped driver file reaches the
// printer: none is one that decoding skips (0, negative, beyond 255).
TEST(ShippedPrinterDriverTest, NoCodeIsLostInDecoding) {
  const std::string file = testing::ReadFileBytes(std::string(CASHBOOK_SHARE_DIR) + "/PRINTERS.DRV");
  int values = 0;
  for (std::size_t open = file.find('"'); open != std::string::npos; open = file.find('"', open + 1)) {
    const std::size_t close = file.find('"', open + 1);
    ASSERT_NE(close, std::string::npos);
    const std::string value = file.substr(open + 1, close - open - 1);
    // The search goes on behind the closing quote. Otherwise that quote would be taken for an
    // opening one, and the text between two fields for a value.
    open = close;
    if (value.empty() || value.find_first_not_of("0123456789, ") != std::string::npos) continue;  // a label
    // Numbers are separated by commas, so "27,69" with one comma must decode to exactly two
    // characters.
    const auto numbers = static_cast<std::size_t>(std::count(value.begin(), value.end(), ',') + 1);
    EXPECT_EQ(DecodePrinterCodes(value).size(), numbers) << value;
    ++values;
  }
  // Guards against passing without having tested anything, for instance if the file's quoting
  // changed and no value were found.
  EXPECT_GT(values, 10);
}

}  // namespace
}  // namespace cashbook

namespace cashbook {
namespace {

// A print command reports its failure through its exit status: the run
// is printed only when the command ends well.  Each row is a command and
// what the end of the run does with it.
TEST_F(PrintRunTest, FailedPrintCommandOpensTheErrorBoxWithItsReason) {
  // The failing commands first read all their input, so sending the line succeeds and the failure
  // shows only in the exit status when the run ends. In the retry row the first command leaves
  // TRIED behind and fails with "busy"; the second finds TRIED and writes RECEIVED.TXT.
  struct Row {
    const char* name;
    const char* command;
    const char* keys;        // answers at the end of the run
    const char* reason;      // row 17 of the first box; "" when no box
    bool cancelled;
    const char* received;    // RECEIVED.TXT afterwards
  };
  const Row rows[] = {
      {"a good command prints", "cat > RECEIVED.TXT", "", "", false, "Report line\r\n"},
      {"false fails without a word", "cat > /dev/null; false", "{Screen}Q",
       "The print command failed with status 1", true, ""},
      {"its first error line is the reason", "cat > /dev/null; echo 'lp: no such printer' >&2; echo more >&2; exit 3",
       "{Screen}Q", "lp: no such printer", true, ""},
      {"a missing program", "cat > /dev/null; no-such-print-program-here -o raw", "{Screen}Q",
       "not found", true, ""},
      // Fails the first time only: Retry gives the new command the whole run.
      {"retry sends the whole run again",
       "if [ -e TRIED ]; then cat > RECEIVED.TXT; else touch TRIED; cat > /dev/null; echo busy >&2; exit 1; fi",
       "{Screen}R", "busy", false, "Report line\r\n"},
  };
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  for (const Row& row : rows) {
    // A TRIED left from before would let the retry row succeed at once, without its error box.
    // Removing a file that does not exist is no error.
    std::filesystem::remove("TRIED");
    std::filesystem::remove("RECEIVED.TXT");
    screens_.clear();
    // Set before the open below, so that the device is opened with this row's command.
    platform::SetPrinterSetting({platform::PrinterSetting::Command, row.command});
    const int number = OpenOutput("LPT1:BIN");
    ASSERT_GT(number, 0) << row.name;
    Print().OutputChannel = static_cast<std::int16_t>(number);
    BeginPrintRun();
    PrintLine("Report line");
    // Queued only now because the box is expected from EndPrintRun, which closes the device and
    // learns how the command ended.
    Keys(row.keys);
    EndPrintRun();
    EXPECT_EQ(Print().OutputChannel, 0) << row.name;
    EXPECT_EQ(Print().PrintCancelled, row.cancelled ? -1 : 0) << row.name;
    if (*row.reason == '\0') {
      EXPECT_TRUE(screens_.empty()) << row.name;
    } else {
      ASSERT_EQ(screens_.size(), 1u) << row.name;
      EXPECT_EQ(RowOf(screens_[0], 12).substr(27, 22), " *** Printer Error ***") << row.name;
      EXPECT_NE(RowOf(screens_[0], 17).find(row.reason), std::string::npos) << row.name << ": " << RowOf(screens_[0], 17);
    }
    // The command writes RECEIVED.TXT in its own process, so the test waits for it before reading
    // the file.
    platform::WaitForPrintCommands();
    const std::string received = std::filesystem::exists("RECEIVED.TXT") ? testing::ReadFileBytes("RECEIVED.TXT") : "";
    if (*row.received == '\0') {
      EXPECT_EQ(received, "") << row.name;
    } else {
      EXPECT_NE(received.find(row.received), std::string::npos) << row.name << ": " << received;
    }
  }
  platform::SetPrinterSetting(saved);
}

// A folder run whose every write failed (a full disk) and that was given
// up leaves no empty print file behind; one that printed keeps its file.
TEST_F(PrintRunTest, GivenUpFolderRunLeavesNoEmptyFile) {
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  std::filesystem::create_directory("PRINTOUT");
  platform::SetPrinterSetting({platform::PrinterSetting::Folder, "PRINTOUT"});
  for (const bool full : {true, false}) {
    // Emptied for each round, so the count below covers the files of one run only.
    std::filesystem::remove_all("PRINTOUT");
    std::filesystem::create_directory("PRINTOUT");
    const int number = OpenOutput("LPT1:BIN");
    ASSERT_GT(number, 0);
    Print().OutputChannel = static_cast<std::int16_t>(number);
    BeginPrintRun();
    if (full) {
      // Strikes the run's only line. With Q as the answer nothing is ever written, and the file
      // made at the opening would be left empty.
      platform::InjectFault(1, platform::error::kDiskFull);
      Keys("Q");
    }
    // A printed run says where it went and waits for a key; a run given
    // up before its first line says nothing (its empty file goes).
    if (!full) Keys("x");
    PrintLine("Report line");
    EndPrintRun();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("PRINTOUT")) {
      ++files;
      EXPECT_GT(std::filesystem::file_size(entry.path()), 0u) << entry.path();
    }
    EXPECT_EQ(files, full ? 0 : 1) << (full ? "disk full" : "printed");
  }
  // Disarms the fault before leaving, since this fixture has no step of its own that would clear
  // it for the next test.
  platform::InjectFault(0, 0);
  platform::SetPrinterSetting(saved);
}

}  // namespace
}  // namespace cashbook
