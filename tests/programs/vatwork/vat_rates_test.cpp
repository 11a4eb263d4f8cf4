// VAT rate maintenance: the screen, the R and N passes over codes 1 to 8,
// and when the VAT rate file is written.
#include "programs/vatwork/vat_rates.h"

#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/programs/vatwork/vat_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::vatwork {
namespace {

using fixture::BuildVatBook;
using fixture::DataFile;
using fixture::InstallBook;
using fixture::ScreenRow;

VatRateRecord StoredRate(const testing::TempInstallation& home, int code) {
  const std::string bytes = testing::ReadFileBytes(DataFile(home, "VATRATE"));
  RecordBytes<VatRateRecord> record{};
  const std::size_t offset = static_cast<std::size_t>(code - 1) * VatRateRecord::kSize;
  if (bytes.size() >= offset + VatRateRecord::kSize) {
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return DecodeRecord<VatRateRecord>(record);
}

// The fixture with a rate too big for its column on code 7.
void InstallRates(const testing::TempInstallation& home) {
  CompanyBook book;
  BuildVatBook(book);
  InstallBook(home, book, "2");
}

TEST(VatRateLines, Layout) {
  struct Case {
    const char* name;
    int code;
    int rate;
    const char* storedName;
    std::string line;
  };
  const Case cases[] = {
      {"standard rate", 1, 1750, "Standard", " 1 \xB3 Standard   \xB3 17.50%"},
      {"zero rate after a blank", 2, 0, "Zero", " 2 \xB3 Zero       \xB3  0.00%"},
      {"100 percent shows the first five characters of the overflow text", 7, 10000, "Full rate", " 7 \xB3 Full rate  \xB3 <TOO %"},
      {"negative rate", 8, -250, "Refund", " 8 \xB3 Refund     \xB3 -2.50%"},
      {"code 10 in two columns", 10, 5, "Outside", "10 \xB3 Outside    \xB3  0.05%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VatRateRecord record;
    record.rate = static_cast<std::int16_t>(c.rate);
    SetText(record.name, c.storedName);
    EXPECT_EQ(RateLine(c.code, record), c.line);
  }
}

TEST(VatRateLines, RateFromFieldText) {
  struct Case {
    const char* name;
    const char* text;
    bool number;
    int rate;
  };
  const Case cases[] = {
      {"two decimals", "17.50", true, 1750},
      {"one decimal", "17.5", true, 1750},
      {"zero", "0.00", true, 0},
      {"blanks around", " 8.00 ", true, 800},
      {"negative", "-2.50", true, -250},
      {"whole number", "5", true, 500},
      {"overflow text accepted unchanged", "<TOO.00", false, 0},
      {"empty", "", false, 0},
      {"point only", ".", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t rate = 12345;
    EXPECT_EQ(RateFromText(c.text, rate), c.number);
    EXPECT_EQ(rate, c.number ? c.rate : 12345);
  }
}

TEST(VatRateScreen, GoldenScreen) {
  testing::TempInstallation home;
  InstallRates(home);
  const auto run = testing::RunProgram("VATWORK", "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/vatwork/golden/rates.screen", run.screens[0]));
}

TEST(VatRateScreen, Passes) {
  struct Case {
    const char* name;
    const char* keys;  // from the command prompt, before the final Escape
    int code;          // the code checked afterwards
    int rate;
    const char* storedName;  // ten characters
  };
  const Case cases[] = {
      {"17.5 stored as 1750", "R{Enter}17.5{Enter}{Esc}", 2, 1750, "Zero      "},
      {"typed value replaces the rate", "R8{Enter}{Esc}", 1, 800, "Standard  "},
      {"small r works", "r9{Enter}{Esc}", 1, 900, "Standard  "},
      {"a refused first key still lets the digit replace the rate", "Rx5{Enter}{Esc}", 1, 500, "Standard  "},
      {"so does a function key before it", "R{F1}5{Enter}{Esc}", 1, 500, "Standard  "},
      {"Escape keeps the rate", "R1{Esc}", 1, 1750, "Standard  "},
      {"Enter keeps a too big rate", "R{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}", 7, 10000,
       "Full rate "},
      {"name amended", "NStd Rate{Enter}{Esc}", 1, 1750, "Std Rate  "},
      {"small n works", "nS{Esc}", 1, 1750, "Standard  "},
      {"name accepted unchanged", "N{Enter}{Esc}", 1, 1750, "Standard  "},
      {"name cut to ten characters", "N{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}XY{Enter}{Esc}",
       1, 1750, "StandardXY"},
      {"other keys ignored at the prompt", "X5{Enter}R3{Enter}{Esc}", 1, 300, "Standard  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallRates(home);
    const auto run = testing::RunProgram("VATWORK", std::string(c.keys) + "{Esc}{Screen}");
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].find("VAT RATE MAINTENANCE"), std::string::npos) << "back at the menu";
    const VatRateRecord stored = StoredRate(home, c.code);
    EXPECT_EQ(stored.rate, c.rate);
    EXPECT_EQ(TextOf(stored.name), c.storedName);
    EXPECT_EQ(Shared().vatTable[c.code].rate, c.rate);
  }
}

TEST(VatRateScreen, AmendedRateShowsWhenTheScreenOpensAgain) {
  testing::TempInstallation home;
  InstallRates(home);
  testing::RunProgram("VATWORK", "R{Enter}17.5{Enter}{Esc}{Esc}");
  EXPECT_EQ(StoredRate(home, 2).rate, 1750);
  testing::PrepareCompany(1, "2");
  const auto run = testing::RunProgram("VATWORK", "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(ScreenRow(run.screens[0], 11).find("Zero       \u2502 17.50%"), std::string::npos)
      << ScreenRow(run.screens[0], 11);
  EXPECT_NE(ScreenRow(run.screens[0], 15).find("Overh zero \u2502  0.00%"), std::string::npos)
      << ScreenRow(run.screens[0], 15);
  EXPECT_NE(ScreenRow(run.screens[0], 16).find("Full rate  \u2502 <TOO %"), std::string::npos)
      << ScreenRow(run.screens[0], 16);
}

TEST(VatRateScreen, CodesNineAndTenAreNeverEdited) {
  testing::TempInstallation home;
  InstallRates(home);
  // Eight accepted rates end the pass; the ninth "1" and Enter fall on the
  // command prompt and are ignored.
  std::string keys = "R";
  for (int code = 1; code <= 9; ++code) keys += "1{Enter}";
  const auto run = testing::RunProgram("VATWORK", keys + "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(ScreenRow(run.screens[0], 25).find("Press [R] to amend rates"), std::string::npos);
  for (int code = 1; code <= 8; ++code) EXPECT_EQ(StoredRate(home, code).rate, 100) << code;
  EXPECT_EQ(StoredRate(home, 9).rate, 0);
  EXPECT_EQ(TextOf(StoredRate(home, 9).name), "Exempt    ");
  EXPECT_EQ(TextOf(StoredRate(home, 10).name), "Outside   ");
}

// The VAT rate file cut to eight records: a save writes all ten and makes
// it 320 bytes long, so its length shows whether it was written.
TEST(VatRateScreen, WhenTheFileIsWritten) {
  struct Case {
    const char* name;
    const char* keys;
    std::size_t length;
  };
  const Case cases[] = {
      {"Escape at once writes nothing", "{Esc}", 8 * VatRateRecord::kSize},
      {"Escape in the first field still writes", "R{Esc}{Esc}", 10 * VatRateRecord::kSize},
      {"name pass ended at once writes", "N{Esc}{Esc}", 10 * VatRateRecord::kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallRates(home);
    const std::string file = DataFile(home, "VATRATE");
    const std::string original = testing::ReadFileBytes(file);
    testing::WriteFileBytes(file, original.substr(0, 8 * VatRateRecord::kSize));
    testing::RunProgram("VATWORK", c.keys);
    const std::string after = testing::ReadFileBytes(file);
    EXPECT_EQ(after.size(), c.length);
    // Codes 9 and 10 were read beyond the end as zeros and written so.
    if (after.size() == 10 * VatRateRecord::kSize) {
      EXPECT_EQ(after.substr(0, 8 * VatRateRecord::kSize), original.substr(0, 8 * VatRateRecord::kSize));
      EXPECT_EQ(after.substr(8 * VatRateRecord::kSize), std::string(2 * VatRateRecord::kSize, '\0'));
    }
  }
}

TEST(VatworkProgram, FunctionCodeChoosesTheJob) {
  struct Case {
    const char* code;
    const char* shown;
    const char* notShown;
  };
  const Case cases[] = {
      {"2", "VAT RATE MAINTENANCE", "PRINT VAT REPORT"},
      {"3", "PRINT VAT REPORT", "VAT RATE MAINTENANCE"},
      {"", "PRINT VAT REPORT", "VAT RATE MAINTENANCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    testing::TempInstallation home;
    CompanyBook book;
    BuildVatBook(book);
    InstallBook(home, book, c.code);
    const auto run = testing::RunProgram("VATWORK", "{Screen}{Esc}{Screen}");
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_NE(run.screens[0].find(c.shown), std::string::npos);
    EXPECT_EQ(run.screens[0].find(c.notShown), std::string::npos);
    // Escape leaves for the main menu.
    EXPECT_EQ(run.screens[1].find(c.shown), std::string::npos);
  }
}

}  // namespace
}  // namespace cashbook::vatwork
