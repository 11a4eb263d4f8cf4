/*
 * Checks how company details are stored in a CompanyRecord and how its year start turns dates into
 * page numbers. One test writes details, encodes the record to compare single bytes, then reads
 * the details back; another reads a record that never had any. The last one maps dates to pages
 * and pages to their first and last dates.
 */
#include "common/company_details.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/records.h"

namespace cashbook {
namespace {

TEST(CompanyDetailsTest, DetailsLandAtTheirOffsetsAndLeaveTheOtherBytesAlone) {
  CompanyRecord company;
  // The filler makes a stray write visible: bytes after the details must still be 0x5A once the
  // record is encoded.
  company.unused349.fill('\x5A');
  CompanyDetails details;
  details.yearStartYear = 2025;
  details.yearStartMonth = 4;
  details.vatNumber = "123456789";
  details.vatRegistered = true;
  SetCompanyDetails(company, details);

  std::vector<std::uint8_t> buffer(CompanyRecord::kSize);
  Encode(company, buffer.data());
  // The year is stored low byte first: 2025 is 7 * 256 + 233, so byte 349 holds 233 and byte 350
  // holds 7.
  EXPECT_EQ(buffer[349], 2025 & 0xFF);
  EXPECT_EQ(buffer[350], 2025 >> 8);
  EXPECT_EQ(buffer[351], 4);
  EXPECT_EQ(buffer[352], 0);
  EXPECT_EQ(std::string(buffer.begin() + 353, buffer.begin() + 362), "123456789");
  EXPECT_EQ(buffer[362], 'Y');
  EXPECT_EQ(buffer[363], 0x5A);
  EXPECT_EQ(buffer[511], 0x5A);

  const CompanyDetails read = GetCompanyDetails(company);
  EXPECT_EQ(read.yearStartYear, 2025);
  EXPECT_EQ(read.yearStartMonth, 4);
  EXPECT_EQ(read.vatNumber, "123456789");
  EXPECT_TRUE(read.vatRegistered);
  EXPECT_TRUE(read.vatRegisteredRecorded);
}

TEST(CompanyDetailsTest, ARecordNeverGivenDetailsHasNone) {
  const CompanyDetails details = GetCompanyDetails(CompanyRecord{});
  EXPECT_FALSE(details.HasYearStart());
  EXPECT_FALSE(details.vatRegisteredRecorded);
  EXPECT_EQ(details.vatNumber, "");
  // Without a year start no date has a page, so the result is 0.
  EXPECT_EQ(PageOfDate(details, 250501), 0);
}

// Page 1 is the month the year starts in and 0 means outside the year or not a date. From April
// 2025, January 2026 is nine months on and so page 10.
TEST(CompanyDetailsTest, PagesAreTheMonthsOfTheFinancialYear) {
  CompanyDetails april2025;
  april2025.yearStartYear = 2025;
  april2025.yearStartMonth = 4;
  struct Case {
    const char* name;
    std::int32_t date;
    int page;
  } const cases[] = {
      {"first day", 250401, 1},  {"end of first month", 250430, 1}, {"next month", 250501, 2},
      {"across new year", 260115, 10}, {"last day", 260331, 12},    {"day before", 250331, 0},
      {"day after", 260401, 0},  {"no such day", 250431, 0},        {"no such month", 251301, 0},
      {"leap day 2028 outside", 280229, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PageOfDate(april2025, c.date), c.page) << c.name;

  EXPECT_EQ(FirstDateOfPage(april2025, 1), 250401);
  EXPECT_EQ(LastDateOfPage(april2025, 11), 260228);  // February 2026 has 28 days
  CompanyDetails march2027;
  march2027.yearStartYear = 2027;
  march2027.yearStartMonth = 3;
  EXPECT_EQ(LastDateOfPage(march2027, 12), 280229);  // 2028 is a leap year
  EXPECT_EQ(PageOfDate(march2027, 280229), 12);
}

}  // namespace
}  // namespace cashbook
