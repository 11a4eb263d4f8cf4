// What the entry form and the setup read from what is typed: dates in the
// forms a bookkeeper writes them, with the reason a date is refused, and
// VAT numbers written with their GB prefix or blanks.
#include <gtest/gtest.h>

#include "common/company_details.h"
#include "common/company_setup.h"
#include "common/entry_form.h"

namespace cashbook {
namespace {

TEST(EntryInputTest, DatesAsTyped) {
  CompanyDetails year;  // 01.04.26 to 31.03.27
  year.yearStartYear = 2026;
  year.yearStartMonth = 4;
  struct Case {
    const char* name;
    const char* typed;
    std::int32_t date;    // 0 when refused
    const char* refusal;  // "" when read
  };
  const Case cases[] = {
      {"DDMM", "0304", 260403, ""},
      {"DDMM in the first month", "2404", 260424, ""},
      {"DDMM before the start month is next year", "1502", 270215, ""},
      {"DDMMYY", "280526", 260528, ""},
      {"DD/MM/YY", "24/05/26", 260524, ""},
      {"DD/MM/YYYY", "31/03/2027", 270331, ""},
      {"D/M/YYYY", "1/6/2026", 260601, ""},
      {"DD.MM.YY", "01.12.26", 261201, ""},
      {"DD/MM in the year", "5/1", 270105, ""},
      {"29 February of a year that is not leap", "290227", 0, "29.02.27 is not a day: 2027 is not a leap year"},
      {"31 February", "310227", 0, "31.02.27 is not a day: February has 28 days"},
      {"31 April", "3104", 0, "31.04.26 is not a day: April has 30 days"},
      {"day 0", "000526", 0, "00.05.26 is not a day: May has 31 days"},
      {"month 13", "011326", 0, "13 is not a month"},
      {"outside the year", "310325", 0, "31.03.25 is outside the financial year 01.04.26 to 31.03.27"},
      {"five digits", "12052", 0, "Enter the date as DDMM, DDMMYY or DD/MM/YYYY"},
      {"a three-digit year", "12/05/202", 0, "Enter the date as DDMM, DDMMYY or DD/MM/YYYY"},
      {"a letter", "12may26", 0, "Enter the date as DDMM, DDMMYY or DD/MM/YYYY"},
      {"empty", "", 0, "Enter the date as DDMM, DDMMYY or DD/MM/YYYY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t date = -1;
    const std::string refusal = entryform::ReadEntryDate(c.typed, year, date);
    EXPECT_EQ(refusal, c.refusal);
    if (refusal.empty()) {
      EXPECT_EQ(date, c.date);
    }
  }
  // A leap year's 29 February, in a year from January.
  CompanyDetails leap;
  leap.yearStartYear = 2028;
  leap.yearStartMonth = 1;
  std::int32_t date = 0;
  EXPECT_EQ(entryform::ReadEntryDate("2902", leap, date), "");
  EXPECT_EQ(date, 280229);
}

TEST(EntryInputTest, VatNumbersAsWritten) {
  struct Case {
    const char* typed;
    const char* number;
    bool valid;
  };
  const Case cases[] = {
      {"234567889", "234567889", true},   {"GB234567889", "234567889", true},
      {"gb 234 5678 89", "234567889", true}, {"234 5678 89", "234567889", true},
      {"GB 234567888", "234567888", false}, {"GB", "GB", false},
      {"XX234567889", "XX234567889", false}, {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalisedVatNumber(c.typed), c.number) << c.typed;
    EXPECT_EQ(ValidVatNumber(NormalisedVatNumber(c.typed)), c.valid) << c.typed;
  }
}

}  // namespace
}  // namespace cashbook
