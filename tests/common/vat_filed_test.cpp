// The record of filed VAT periods: what it reads from its file (a line
// that is no period counts for nothing), which dates it closes, and that
// a key is filed once.
#include "common/vat_filed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data_files.h"
#include "platform/files.h"
#include "tests/common/books_fixture.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using namespace cashbook::testing;

std::string RecordFile() { return CompanyFileName(kVatFiledStem); }

TEST(VatFiledTest, LinesThatAreNoPeriodCountForNothing) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  PrepareCompany(1, "8");
  WriteFileBytes(RecordFile(),
                 "# a comment\n"
                 "25A1 2025-04 1 3 2025-07-20\n"
                 "25a2 2025-04 4 6 2025-10-20\n"     // a key in small letters
                 "25A3 2025-4 7 9 2026-01-20\n"      // a month of one digit
                 "25A4 2025-04 9 7 2026-01-20\n"     // pages the wrong way round
                 "25A5 2025-04 10 12 2026-04-20 x\n"  // a field too many
                 "25A6 2025-04 10\r\n"                // fields missing
                 "25A7 2025-04 10 12 2026-04-20\r\n");
  const std::vector<FiledVatPeriod> periods = LoadFiledVatPeriods();
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0].key, "25A1");
  EXPECT_EQ(periods[0].lastPage, 3);
  EXPECT_EQ(FiledOnText(periods[0]), "20.07.2025");
  EXPECT_EQ(periods[1].key, "25A7");
  EXPECT_EQ(periods[1].filedOn, "2026-04-20");
}

TEST(VatFiledTest, AFiledPeriodHoldsTheDatesOfItsPagesInItsYear) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  PrepareCompany(1, "8");
  CompanyDetails year;
  year.yearStartYear = 2025;
  year.yearStartMonth = 4;
  ASSERT_TRUE(MarkVatPeriodFiled("25A1", 1, 3, year).ok());
  const std::vector<FiledVatPeriod> periods = LoadFiledVatPeriods();
  struct Case {
    const char* name;
    std::int32_t date;
    bool filed;
  };
  const Case cases[] = {
      {"first day", 250401, true}, {"last day", 250630, true},  {"the day after", 250701, false},
      {"before the year", 250331, false}, {"a year later", 260415, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FiledPeriodOfDate(periods, year, c.date).has_value(), c.filed) << c.name;
  CompanyDetails nextYear = year;
  nextYear.yearStartYear = 2026;
  EXPECT_FALSE(FiledPeriodOfDate(periods, nextYear, 260415).has_value()) << "page 1 of the next year is open";
  ASSERT_TRUE(FiledPeriodOfDate(periods, year, 250512).has_value());
  EXPECT_EQ(FiledPeriodText(*FiledPeriodOfDate(periods, year, 250512)),
            "The VAT return for 25A1 was sent: an adjustment belongs in an open period");

  // A key once; a bad key or pages not at all.
  const std::string before = ReadFileBytes(RecordFile());
  const Status again = MarkVatPeriodFiled("25A1", 4, 6, year);
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.text().find("Period 25A1 was filed before, on "), std::string::npos) << again.text();
  EXPECT_FALSE(MarkVatPeriodFiled("25a2", 4, 6, year).ok());
  EXPECT_FALSE(MarkVatPeriodFiled("25A2", 6, 4, year).ok());
  EXPECT_EQ(ReadFileBytes(RecordFile()), before);
  EXPECT_EQ(before.rfind("# VAT periods filed: KEY YYYY-MM FIRST LAST YYYY-MM-DD\n", 0), 0u) << before;
}

// A return sent from the package keeps HMRC's receipt on a SENT line after
// its period's line: the period line stays as a reader of periods alone
// knows it, a SENT line without its period counts for nothing, and "-"
// stands for a field HMRC did not give.
TEST(VatFiledTest, ASentPeriodKeepsHmrcsReceipt) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  PrepareCompany(1, "8");
  WriteFileBytes(RecordFile(),
                 "# VAT periods filed: KEY YYYY-MM FIRST LAST YYYY-MM-DD\n"
                 "25A1 2025-04 1 3 2025-07-20\n"
                 "SENT 25A1 2025-07-20T10:12:33.000Z 123456789012 DD -\n"
                 "SENT 25A9 2025-07-20T10:12:33.000Z 999999999999 BANK X1\n"  // no period of its own
                 "SENT 25A1 2025-07-20T10:12:33.000Z\n"                        // fields missing
                 "25A2 2025-04 4 6 2025-10-20\n");
  std::vector<FiledVatPeriod> periods = LoadFiledVatPeriods();
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_TRUE(periods[0].sent);
  EXPECT_EQ(periods[0].receipt.formBundleNumber, "123456789012");
  EXPECT_EQ(periods[0].receipt.paymentIndicator, "DD");
  EXPECT_EQ(periods[0].receipt.chargeReference, "");
  EXPECT_FALSE(periods[1].sent);
  EXPECT_EQ(FiledBeforeText(periods[0]), "Period 25A1 was sent to HMRC on 20.07.2025 (form bundle 123456789012)");
  EXPECT_EQ(FiledBeforeText(periods[1]), "Period 25A2 was filed before, on 20.10.2025");
  const std::vector<std::string> lines = FiledPeriodLines(periods);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "25A1  2025-26 pages 1 to 3  sent 20.07.2025  form bundle 123456789012");
  EXPECT_EQ(lines[3], "25A2  2025-26 pages 4 to 6  filed 20.10.2025");

  // Recorded with a receipt: the period's line as ever, then its SENT line;
  // a blank in HMRC's text cannot split the line.
  CompanyDetails year;
  year.yearStartYear = 2025;
  year.yearStartMonth = 4;
  const VatReceipt receipt{"2026-01-20T09:00:00Z", "222233334444", "", "XM 00261"};
  ASSERT_TRUE(MarkVatPeriodFiled("25A3", 7, 9, year, &receipt).ok());
  const std::string record = ReadFileBytes(RecordFile());
  EXPECT_NE(record.find("\n25A3 2025-04 7 9 "), std::string::npos) << record;
  EXPECT_NE(record.find("\nSENT 25A3 2026-01-20T09:00:00Z 222233334444 - XM?00261\n"), std::string::npos) << record;
  periods = LoadFiledVatPeriods();
  ASSERT_EQ(periods.size(), 3u);
  EXPECT_TRUE(periods[2].sent);
  EXPECT_EQ(periods[2].receipt.paymentIndicator, "");
  const Status again = MarkVatPeriodFiled("25A3", 10, 12, year, &receipt);
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.text().find("Period 25A3 was sent to HMRC on "), std::string::npos) << again.text();
  EXPECT_EQ(ReadFileBytes(RecordFile()), record);
}

}  // namespace
}  // namespace cashbook
