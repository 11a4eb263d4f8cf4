// The VAT report screen: the thirteen selections of the VAT control file,
// the amendment pass, the choice of the report and what is saved when the
// screen is left.
#include "programs/vatwork/vat_selections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/programs/vatwork/vat_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/status_check.h"

namespace cashbook::vatwork {
namespace {

using fixture::BuildVatBook;
using fixture::DataFile;
using fixture::InstallBook;
using fixture::ScreenRow;

using Range = std::pair<int, int>;

// Records 1 to 13 of the VAT control file; a record beyond the end reads
// as zeros.
std::vector<Range> StoredSelections(const testing::TempInstallation& home) {
  // Reads the file itself and not the shared state, so the tests see what was really saved.
  const std::string bytes = testing::ReadFileBytes(DataFile(home, "VATCONT"));
  std::vector<Range> ranges;
  for (int n = 1; n <= kSelectionCount; ++n) {
    RecordBytes<VatControlRecord> record{};
    const std::size_t offset = static_cast<std::size_t>(n - 1) * VatControlRecord::kSize;
    // The second condition stops at the end of a short file and leaves the rest of the record
    // zero; an empty file therefore gives thirteen ranges of 0 to 0.
    for (std::size_t i = 0; i < record.size() && offset + i < bytes.size(); ++i) {
      record[i] = static_cast<std::uint8_t>(bytes[offset + i]);
    }
    const VatControlRecord decoded = DecodeRecord<VatControlRecord>(record);
    ranges.emplace_back(decoded.startPage, decoded.finishPage);
  }
  return ranges;
}

// The company record as saved on disk, to be compared with the copy in the shared state.
CompanyRecord StoredCompany(const testing::TempInstallation& home) {
  CompanyBook book;
  int record = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), fixture::kCompanyCode, book, record)));
  return book.company;
}

// The fixture's selections: 1 to 10, 2 to 2, 1 to 2, the rest 0 to 0.
std::vector<Range> FixtureSelections() {
  std::vector<Range> ranges(kSelectionCount, Range{0, 0});
  ranges[0] = {1, 10};
  ranges[1] = {2, 2};
  ranges[2] = {1, 2};
  return ranges;
}

// Without the control file, the program meets a company whose VATCONT does not exist yet.
void InstallSelections(const testing::TempInstallation& home, bool withControlFile = true) {
  CompanyBook book;
  BuildVatBook(book);
  book.writeVatControlFile = withControlFile;
  InstallBook(home, book, "3");
}

// Each page number takes exactly three digits, so 1234 shows as 234 and -5 as 005, and the columns
// stay in line for any stored value.
TEST(VatSelectionLines, Layout) {
  struct Case {
    const char* name;
    int selection, start, finish;
    std::string line;
  };
  const Case cases[] = {
      {"one digit", 1, 7, 12, " 1 \xB3 007 to 012"},
      {"two digits", 13, 100, 999, "13 \xB3 100 to 999"},
      {"only the last three digits", 5, 1234, 32767, " 5 \xB3 234 to 767"},
      {"no minus sign", 6, -5, 0, " 6 \xB3 005 to 000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VatControlRecord record;
    // Pages are stored as 16-bit signed numbers; 32767 in the table above is the largest that
    // fits.
    record.startPage = static_cast<std::int16_t>(c.start);
    record.finishPage = static_cast<std::int16_t>(c.finish);
    EXPECT_EQ(SelectionLine(c.selection, record), c.line);
  }
}

TEST(VatSelectionScreen, GoldenScreenWithoutControlFile) {
  testing::TempInstallation home;
  InstallSelections(home, false);
  const std::string file = DataFile(home, "VATCONT");
  // Checked before the run, so that the file found afterwards must have been made by the program.
  ASSERT_FALSE(std::filesystem::exists(file));
  const auto run = testing::RunProgram("VATWORK", "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/vatwork/golden/selections_empty.screen", run.screens[0]));
  // Created by the first open; data only after an amendment pass.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(testing::ReadFileBytes(file), "");
}

TEST(VatSelectionScreen, StoredSelectionsShown) {
  testing::TempInstallation home;
  InstallSelections(home);
  const auto run = testing::RunProgram("VATWORK", "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(ScreenRow(run.screens[0], 11).find(" 1 \u2502 001 to 010"), std::string::npos) << run.screens[0];
  EXPECT_NE(ScreenRow(run.screens[0], 13).find(" 3 \u2502 001 to 002"), std::string::npos) << run.screens[0];
  EXPECT_NE(ScreenRow(run.screens[0], 19).find("VAT Report selection : 1"), std::string::npos) << run.screens[0];
}

TEST(VatSelectionScreen, AmendmentPasses) {
  struct Case {
    const char* name;
    const char* keys;  // from the command prompt, before the final Escape
    std::vector<std::pair<int, Range>> changed;  // selection n and its stored range
    int current;                                 // the stored current selection
  };
  // Each selection asks for a starting and a finishing page, and Enter alone keeps the value
  // shown. Four Enters therefore pass selections 1 and 2, and 24 pass the first twelve. A
  // finishing page below the start is exchanged with it when entered, but Escape at that question
  // leaves 20 to 10 as it is. Escape at a starting page ends the pass, and the next Escape leaves
  // the report question; after selection 13 the pass ends by itself.
  const Case cases[] = {
      {"12 and 5 stored as 005 to 012", "A12{Enter}5{Enter}{Esc}{Esc}", {{1, {5, 12}}}, 1},
      {"small a works", "a7{Enter}8{Enter}{Esc}{Esc}", {{1, {7, 8}}}, 1},
      {"Escape in the finishing page keeps 020 to 010", "A20{Enter}{Esc}{Esc}", {{1, {20, 10}}}, 1},
      {"Escape at selection 4 ends the pass", "A{Enter}{Enter}{Enter}{Enter}3{Enter}4{Enter}{Esc}{Esc}",
       {{3, {3, 4}}}, 1},
      {"Enter through all thirteen", "A{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                                     "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                                     "{Enter}{Enter}{Enter}{Enter}9{Enter}99{Enter}{Esc}",
       {{13, {9, 99}}}, 1},
      {"Escape at once still saves", "A{Esc}{Esc}", {}, 1},
      {"report chosen", "A{Esc}3{Enter}", {}, 3},
      {"out of range asked again", "A{Esc}0{Enter}14{Enter}13{Enter}", {}, 13},
      {"Escape keeps the current report", "A{Esc}4{Esc}", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallSelections(home);
    // The added Escape leaves the VAT screen, which is when the changes are saved; the captured
    // screen is then the menu.
    const auto run = testing::RunProgram("VATWORK", std::string(c.keys) + "{Esc}{Screen}");
    // The keys ran out while the program was waiting for more, so it neither ended by itself nor
    // failed.
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].find("PRINT VAT REPORT"), std::string::npos) << "back at the menu";
    std::vector<Range> expected = FixtureSelections();
    // Only the listed selections differ from the fixture; the full comparison below also catches a
    // change to a neighbouring record.
    for (const auto& [n, range] : c.changed) expected[static_cast<std::size_t>(n - 1)] = range;
    EXPECT_EQ(StoredSelections(home), expected);
    // The chosen report must agree on disk and in memory, or the next program would work with a
    // different one from the next start.
    EXPECT_EQ(StoredCompany(home).vatReportSelection, c.current);
    EXPECT_EQ(Shared().company.vatReportSelection, c.current);
  }
}

TEST(VatSelectionScreen, OutOfRangeNumberBeeps) {
  testing::TempInstallation home;
  InstallSelections(home);
  const auto run = testing::RunProgram("VATWORK", "A{Esc}0{Enter}{Screen}14{Enter}2{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  // One beep each for 0 and 14, as valid numbers run from 1 to 13; the 2 that follows is accepted
  // silently.
  EXPECT_EQ(run.beeps, 2);
  // After the refused 0 the question is still open.
  EXPECT_NE(ScreenRow(run.screens[0], 25).find("Select which report to print"), std::string::npos);
  EXPECT_NE(ScreenRow(run.screens[1], 19).find("VAT Report selection : 2"), std::string::npos)
      << ScreenRow(run.screens[1], 19);
}

TEST(VatSelectionScreen, AmendedValuesShownInPlace) {
  testing::TempInstallation home;
  InstallSelections(home);
  // Selection 1 becomes 5 to 12 (exchanged), selection 2 keeps its
  // finishing page after Escape; then the report question is left.
  const auto run = testing::RunProgram("VATWORK", "A12{Enter}5{Enter}30{Enter}{Esc}{Esc}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(ScreenRow(run.screens[0], 11).find(" 1 \u2502 005 to 012"), std::string::npos)
      << ScreenRow(run.screens[0], 11);
  // The new start 30 is kept beside the old finish 2, in the order entered, because no finishing
  // page was confirmed.
  EXPECT_NE(ScreenRow(run.screens[0], 12).find(" 2 \u2502 030 to 002"), std::string::npos)
      << ScreenRow(run.screens[0], 12);
}

// The stored selection 1 is still 1 to 10 when P is pressed, so a printout of pages 2 to 2 shows
// that the report uses the amended values held in memory.
TEST(VatSelectionScreen, AmendedRangeIsPrintedBeforeItIsSaved) {
  testing::TempInstallation home;
  InstallSelections(home);
  // Selection 1 becomes page 2 to 2, then P prints it.
  testing::RunProgram("VATWORK", "A2{Enter}2{Enter}{Esc}{Esc}P{Esc}");
  const std::string text = fixture::PrinterText(home);
  EXPECT_NE(text.find("(Pages 2 to 2 in the cashbook)"), std::string::npos) << text;
}

TEST(VatSelectionScreen, NothingWrittenWithoutAPass) {
  struct Case {
    const char* name;
    const char* keys;
  };
  // None of these starts a pass with A. The digit in the last case is not taken as a report
  // number, because that question comes only after a pass.
  const Case cases[] = {
      {"Escape at once", "{Esc}"},
      {"report printed", "P{Esc}"},
      {"other keys ignored", "XZ1{Enter}{Esc}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallSelections(home);
    const std::string control = testing::ReadFileBytes(home.File("CONTROL"));
    const std::string selections = testing::ReadFileBytes(DataFile(home, "VATCONT"));
    const auto run = testing::RunProgram("VATWORK", c.keys);
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    // Compared byte for byte, so even a rewrite that altered only an unused byte would show.
    EXPECT_EQ(testing::ReadFileBytes(home.File("CONTROL")), control);
    EXPECT_EQ(testing::ReadFileBytes(DataFile(home, "VATCONT")), selections);
  }
}

TEST(VatSelectionScreen, ReservedBytesSurviveAPass) {
  testing::TempInstallation home;
  InstallSelections(home);
  const std::string file = DataFile(home, "VATCONT");
  std::string bytes = testing::ReadFileBytes(file);
  // Makes sure all thirteen records are present, so that the bytes set below fall inside the file.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kSelectionCount * VatControlRecord::kSize));
  bytes[4] = 'R';
  bytes[15] = '\x7F';
  bytes[12 * VatControlRecord::kSize + 8] = 'Z';
  testing::WriteFileBytes(file, bytes);
  // This pass alters no page but still saves. Records rebuilt from the page numbers alone would
  // lose the three marked bytes, so the saving must carry over the bytes it read.
  testing::RunProgram("VATWORK", "A{Esc}{Esc}{Esc}");
  EXPECT_EQ(testing::ReadFileBytes(file), bytes);
}

}  // namespace
}  // namespace cashbook::vatwork
