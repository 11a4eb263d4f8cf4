/*
 * Checks the text, date, screen and print helpers by comparing their results with exact strings
 * and cell contents. Money and dates run through parameterised tables in which a row is one named
 * case, while the screen tests draw on a fresh screen and read characters and attributes back cell
 * by cell. The settings and print tests work on state reached through calls such as Shared() and
 * Print(), so they set the values they depend on before the call under test. Leaving for the menu
 * arrives as an exception, which its test has to catch.
 */
#include "common/cashbook_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/print_run.h"
#include "platform/printer.h"
#include "services/file_layer.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/editor.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// The code page 437 characters of `count` cells from (row, col).
std::string Cells(int row, int col, int count) {
  std::string text;
  // The cast keeps the byte value, so box characters above 127 compare equal to escapes such as
  // \xC9 in the expected strings.
  for (int i = 0; i < count; ++i) text += static_cast<char>(platform::CellCharacter(row, col + i));
  return text;
}

// The amount is in whole pence, and the width counts the sign, the point and the leading blanks:
// -5 in width 6 gives " -0.05".
struct MoneyCase {
  const char* name;
  std::int32_t amount;
  int width;
  const char* expected;
};

class MoneyTextTest : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyTextTest, FormatsPence) {
  const MoneyCase& c = GetParam();
  EXPECT_EQ(MoneyText(c.amount, c.width), c.expected);
  // The real version agrees wherever the long one can hold the amount.
  EXPECT_EQ(MoneyTextReal(static_cast<double>(c.amount), c.width), c.expected);
}

// An amount that needs more than the width is replaced by "<TOO BIG>", right-aligned in a wider
// field and cut from the right in a narrower one. -12345 needs seven characters as "-123.45", so
// width 6 yields "<TOO B". The lowest 32-bit value needs twelve, so it fits width 12 but not 11.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyTextTest,
    ::testing::Values(MoneyCase{"PoundsAndPence", 12345, 10, "    123.45"},
                      MoneyCase{"SmallNegative", -5, 6, " -0.05"},
                      MoneyCase{"Zero", 0, 4, "0.00"},
                      MoneyCase{"MinusNinetyNine", -99, 5, "-0.99"},
                      MoneyCase{"OnePound", 100, 4, "1.00"},
                      MoneyCase{"ExactFit", 123456789, 10, "1234567.89"},
                      MoneyCase{"TooBigCutToWidth", 123456789, 5, "<TOO "},
                      MoneyCase{"TooBigPaddedWhenWider", 123456789, 9, "<TOO BIG>"},
                      MoneyCase{"TooBigInWiderField", -2147483647 - 1, 11, "  <TOO BIG>"},
                      MoneyCase{"LongLimits", -2147483647 - 1, 12, "-21474836.48"},
                      MoneyCase{"SignCountsForTheWidth", -12345, 6, "<TOO B"},
                      MoneyCase{"WidthZero", 5, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoneyTextRealTest, WritesEveryDigitBeyondFifteen) {
  // 2^53 + 2 pence, 10^17 pence and 2^70 pence are whole numbers a double
  // holds exactly; their texts must carry every digit, never an exponent.
  EXPECT_EQ(MoneyTextReal(9007199254740994.0, 20), "   90071992547409.94");
  EXPECT_EQ(MoneyTextReal(1e17, 20), " 1000000000000000.00");
  // 2^70 has 22 digits, so with the point and the sign the text fills all 24 places.
  EXPECT_EQ(MoneyTextReal(-std::ldexp(1.0, 70), 24), "-11805916207174113034.24");
  // 2^63 is one more than a signed 64-bit integer can hold, so this row fails if the amount is
  // squeezed through one.
  EXPECT_EQ(MoneyTextReal(std::ldexp(1.0, 63), 20), "92233720368547758.08");
}

// Fractions of a penny are rounded before the width is applied: 1234.4 becomes 1234, shown as
// 12.34. Negative zero must not produce a minus sign, and NaN and infinity take the same "<TOO
// BIG>" path as an amount that is too wide.
TEST(MoneyTextRealTest, RoundsToWholePenceAndRejectsNonNumbers) {
  EXPECT_EQ(MoneyTextReal(1234.4, 6), " 12.34");
  EXPECT_EQ(MoneyTextReal(-0.0, 4), "0.00");
  EXPECT_EQ(MoneyTextReal(std::nan(""), 9), "<TOO BIG>");
  EXPECT_EQ(MoneyTextReal(-HUGE_VAL, 4), "<TOO");
  EXPECT_EQ(MoneyTextReal(1e20, 10), " <TOO BIG>");
}

TEST(ZeroPaddedTest, PadsDropsSignAndKeepsLastDigits) {
  EXPECT_EQ(ZeroPadded(7, 3), "007");
  EXPECT_EQ(ZeroPadded(-7, 3), "007");
  // Too many digits are cut from the left, unlike MoneyText, which refuses the amount.
  EXPECT_EQ(ZeroPadded(12345, 3), "345");
  EXPECT_EQ(ZeroPadded(0, 2), "00");
  EXPECT_EQ(ZeroPadded(5, 0), "");
}

// Dates are integers in year, month, day order with two digits each. Leading zeros vanish, so 15
// April of year 01 is 10415 and of year 00 just 415; the text has to put them back. Zero means no
// date and gives eight blanks, the width of a real date.
struct DateTextCase {
  const char* name;
  std::int32_t date;
  const char* expected;
};

class DateTextTest : public ::testing::TestWithParam<DateTextCase> {};

TEST_P(DateTextTest, ShowsDayMonthYear) {
  EXPECT_EQ(DateText(GetParam().date), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DateTextTest,
                         ::testing::Values(DateTextCase{"NoDate", 0, "        "},
                                           DateTextCase{"YearOne", 10415, "15.04.01"},
                                           DateTextCase{"YearZero", 415, "15.04.00"},
                                           DateTextCase{"Nineties", 910415, "15.04.91"},
                                           DateTextCase{"LastDay", 991231, "31.12.99"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DateFromTextCase {
  const char* name;
  const char* text;
  std::int32_t expected;
};

class DateFromTextTest : public ::testing::TestWithParam<DateFromTextCase> {};

TEST_P(DateFromTextTest, ReadsDdMmYy) {
  EXPECT_EQ(DateFromText(GetParam().text), GetParam().expected);
}

// The input is day, month, year while the result is year, month, day: "150491" gives 910415. Zero
// reports a refusal, for a wrong length as well as an impossible day or month. Year 00 counts as
// 2000, a leap year, so "290200" is accepted and gives 229. A blank in the day is tolerated: "1
// 0491" reads as day 1, not 10.
INSTANTIATE_TEST_SUITE_P(
    Table, DateFromTextTest,
    ::testing::Values(DateFromTextCase{"Ordinary", "150491", 910415},
                      DateFromTextCase{"LeapDay1992", "290292", 920229},
                      DateFromTextCase{"NoLeapDay1993", "290293", 0},
                      DateFromTextCase{"AprilHas30", "310491", 0},
                      DateFromTextCase{"AprilHas30Again", "310492", 0},
                      DateFromTextCase{"DayZero", "001291", 0},
                      DateFromTextCase{"MonthZero", "010091", 0},
                      DateFromTextCase{"MonthThirteen", "011391", 0},
                      DateFromTextCase{"LeapDay2000", "290200", 229},
                      DateFromTextCase{"NoLeapDay2100IsNotReachable", "290249", 0},
                      DateFromTextCase{"LeapDay2048", "290248", 480229},
                      DateFromTextCase{"FiveCharacters", "15049", 0},
                      DateFromTextCase{"SevenCharacters", "1504911", 0},
                      DateFromTextCase{"Empty", "", 0},
                      DateFromTextCase{"LetterInMonth", "010a91", 0},
                      DateFromTextCase{"LetterDay", "aa0491", 0},
                      DateFromTextCase{"BlankInDayKeepsDigitsInPlace", "1 0491", 910401}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsLeapYearTest, CenturiesAreLeapOnlyEveryFourHundred) {
  EXPECT_EQ(IsLeapYear(1992), 1);
  EXPECT_EQ(IsLeapYear(1993), 0);
  EXPECT_EQ(IsLeapYear(1900), 0);
  EXPECT_EQ(IsLeapYear(2000), 1);
}

TEST(LoadCalendarNamesTest, FillsPaddedNamesAndDays) {
  // Starting from an empty state proves that the names and day counts come from this load and not
  // from an earlier test.
  CashbookRoutines() = CashbookRoutinesState{};
  LoadCalendarNames();
  const auto& state = CashbookRoutines();
  // Names are padded to nine characters, the length of "September", so they fill a fixed field.
  EXPECT_EQ(state.MonthNames[0], "January  ");
  EXPECT_EQ(state.MonthNames[8], "September");
  EXPECT_EQ(state.DaysInMonth[1], 28);
  EXPECT_EQ(state.DaysInMonth[11], 31);
  EXPECT_EQ(state.DayNames[0], "Sunday   ");
  EXPECT_EQ(state.DayNames[6], "Saturday ");
}

TEST(ShadowBoxTest, DrawsFrameAndShadowInLettersQAndR) {
  testing::FreshScreen();
  DefineColour("q", 14, 1, 0, 7);
  DefineColour("r", 8, 0, 0, 0);
  // With two inner rows and six inner columns from (5, 10), the frame runs from row 5 to row 8 and
  // columns 11 to 18, with a blank margin at columns 10 and 19. The shadow fills column 20 and row
  // 9.
  ShadowBox(5, 10, 2, 6, 2);
  // An attribute byte is background times 16 plus foreground, so 14 on 1 gives 30.
  const std::uint8_t q = 1 * 16 + 14;
  const std::uint8_t r = 8;
  EXPECT_EQ(Cells(5, 10, 11), " \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB  ");
  EXPECT_EQ(Cells(6, 10, 11), " \xBA      \xBA \xDB");
  EXPECT_EQ(Cells(8, 10, 11), " \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC \xDB");
  EXPECT_EQ(Cells(9, 10, 11), " " + std::string(10, '\xDF'));
  EXPECT_EQ(platform::CellAttribute(5, 10), q);
  EXPECT_EQ(platform::CellAttribute(5, 19), q);
  EXPECT_EQ(platform::CellAttribute(5, 20), r);
  EXPECT_EQ(platform::CellAttribute(7, 20), r);
  EXPECT_EQ(platform::CellAttribute(9, 11), r);
  EXPECT_EQ(platform::CellAttribute(9, 10), 0x07);  // left of the shadow: untouched
  EXPECT_EQ(CurrentColour(), "q");

  // An unknown style keeps the double lines of the previous call.
  ShadowBox(12, 1, 1, 2, 9);
  EXPECT_EQ(Cells(12, 1, 6), " \xC9\xCD\xCD\xBB ");
  // Style 1 selects single lines, which shows that the style kept above can still be changed.
  ShadowBox(15, 1, 1, 2, 1);
  EXPECT_EQ(Cells(15, 1, 6), " \xDA\xC4\xC4\xBF ");
}

TEST(ApplyMenuSettingsTest, CopiesTheChosenSettings) {
  testing::FreshScreen(false);
  // The shared state outlives the test, so it is saved here and put back at the end.
  SharedState saved = Shared();
  Shared().displaySwitch = "C";
  Shared().keypad = "Y";
  Shared().printerCheck = "Y";
  Shared().printerName = "LASER";
  ApplyMenuSettings();
  EXPECT_EQ(Screen().ColourDisplay, -1);
  EXPECT_EQ(Editor().ForceNumLock, -1);
  EXPECT_EQ(Print().CheckPrinter, -1);
  EXPECT_EQ(Print().PrinterName, "LASER");

  // All four settings change but only the display is requested, so a setting copied without being
  // asked for would show up below.
  Shared().displaySwitch = "M";
  Shared().keypad = "N";
  Shared().printerCheck = "N";
  Shared().printerName = "PLAIN";
  ApplyMenuSettings(kMenuDisplay);
  EXPECT_EQ(Screen().ColourDisplay, 0);
  EXPECT_EQ(Editor().ForceNumLock, -1);  // not asked for: unchanged
  EXPECT_EQ(Print().CheckPrinter, -1);
  EXPECT_EQ(Print().PrinterName, "LASER");
  Shared() = saved;
}

TEST(ReturnToMenuTest, ShowsMessageClosesFilesAndChainsToTheMenu) {
  testing::FreshScreen();
  try {
    ReturnToMenu();
    // Reached only if no exception was thrown; without it a plain return would go unnoticed.
    FAIL() << "ReturnToMenu returned";
  } catch (const platform::ChainRequest& chain) {
    EXPECT_EQ(chain.program, "CASHBOOK");
  }
  EXPECT_NE(platform::ScreenRowText(platform::Video(), 25).find("Returning To Main Menu - Please Wait"),
            std::string::npos);
}

}  // namespace
}  // namespace cashbook

namespace cashbook {
namespace {

// Reports go to the printer only when it can be opened: a failed open,
// ignored in the error dialog, sends the report to the screen.
TEST(ChoosePrintOutputTest, PrinterWhenItOpensScreenOtherwise) {
  testing::TempInstallation home;
  auto& console = testing::FreshScreen();
  Shared().printToPort = -1;
  Print().CheckPrinter = 0;

  // A file stands in for the printer, so the path alone decides whether the open succeeds.
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("printed.txt")});
  ChoosePrintOutput();
  EXPECT_GT(Print().OutputChannel, 0);
  int channel = Print().OutputChannel;
  // The channel is closed here because the next calls choose an output afresh and nothing else in
  // the test would release it.
  CloseFile(channel);

  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("no/such/folder/printed.txt")});
  // The key is queued only now, so the script being used up proves that this failed open raised
  // the dialog.
  ASSERT_TRUE(console.AppendScript("I"));
  ChoosePrintOutput();
  EXPECT_TRUE(console.ScriptDone());  // the error dialog took the Ignore
  EXPECT_EQ(Print().OutputChannel, 0);

  // With printToPort off the report goes to the screen, although the same file could be opened
  // earlier.
  Shared().printToPort = 0;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("printed.txt")});
  ChoosePrintOutput();
  EXPECT_EQ(Print().OutputChannel, 0);
}

}  // namespace
}  // namespace cashbook
