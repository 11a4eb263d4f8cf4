/*
 * Checks the calendar rules and the forms a date takes: calendar date, stored number, day number
 * and text. A stored date holds year, month and day in two digits each, so 250407 is 7 April 2025,
 * and its years run from 1950 to 2049. A date outside that range is stored as 0. The day-by-day
 * walk takes its month lengths from DaysInMonth, which the first test pins, so a fault there can
 * show in both.
 */
#include "services/dates.h"

#include <gtest/gtest.h>

namespace cashbook {
namespace {

TEST(DatesTest, LeapYearsAndDaysOfMonths) {
  struct Row {
    int year;
    bool leap;
  } rows[] = {{1900, false}, {1950, false}, {1996, true}, {1999, false}, {2000, true},
              {2024, true},  {2049, false}, {2100, false}, {2400, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.year);
    EXPECT_EQ(IsLeapYear(row.year), row.leap);
    EXPECT_EQ(DaysInMonth(row.year, 2), row.leap ? 29 : 28);
    EXPECT_EQ(IsValidDate({row.year, 2, 29}), row.leap);
  }
  EXPECT_EQ(DaysInMonth(2025, 1), 31);
  EXPECT_EQ(DaysInMonth(2025, 4), 30);
  EXPECT_EQ(DaysInMonth(2025, 12), 31);
  EXPECT_EQ(DaysInMonth(2025, 0), 0);
  EXPECT_EQ(DaysInMonth(2025, 13), 0);
  EXPECT_FALSE(IsValidDate({2025, 4, 31}));
  EXPECT_FALSE(IsValidDate({2025, 1, 0}));
  EXPECT_TRUE(IsValidDate({2025, 12, 31}));
}

TEST(DatesTest, TwoDigitYearsBreakAtFifty) {
  struct Row {
    int twoDigits;
    int year;
  } rows[] = {{0, 2000}, {1, 2001}, {49, 2049}, {50, 1950}, {99, 1999}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.twoDigits);
    EXPECT_EQ(FullYear(row.twoDigits), row.year);
    // 1 January as a stored number: 49 gives 490101, and 0 gives 101, because leading zeros
    // vanish.
    const std::int32_t stored = row.twoDigits * 10000 + 101;
    EXPECT_EQ(DateOfStored(stored).year, row.year);
    EXPECT_EQ(StoredDate({row.year, 1, 1}), stored);
  }
  // Cut to two digits, 1949 and 2050 would be mistaken for 2049 and 1950, so they give 0.
  EXPECT_EQ(StoredDate({1949, 12, 31}), 0);
  EXPECT_EQ(StoredDate({2050, 1, 1}), 0);
}

TEST(DatesTest, DayNumbersRoundTripAndCountDays) {
  EXPECT_EQ(DaysOf({1970, 1, 1}), 0);
  EXPECT_EQ(DaysOf({1969, 12, 31}), -1);
  EXPECT_EQ(DaysOf({2000, 3, 1}) - DaysOf({2000, 2, 28}), 2);  // 2000 had 29 February
  EXPECT_EQ(DaysOf({2100, 3, 1}) - DaysOf({2100, 2, 28}), 1);  // 2100 has not
  EXPECT_EQ(DaysOf({1900, 3, 1}) - DaysOf({1900, 2, 28}), 1);
  // Every day from 1 January 1900 to 31 December 2100 goes there and back.
  CalendarDate day{1900, 1, 1};
  // The calendar date is stepped by hand while days just counts up, so both conversions are held
  // against a separate count, and a skipped or doubled day shows at once.
  for (int days = DaysOf(day); day.year <= 2100; ++days) {
    const CalendarDate back = DateOfDays(days);
    ASSERT_EQ(back.year, day.year);
    ASSERT_EQ(back.month, day.month);
    ASSERT_EQ(back.day, day.day);
    ASSERT_EQ(DaysOf(day), days);
    if (++day.day > DaysInMonth(day.year, day.month)) {
      day.day = 1;
      if (++day.month > 12) {
        day.month = 1;
        ++day.year;
      }
    }
  }
}

TEST(DatesTest, StoredDayNumbersCountFrom1950) {
  EXPECT_EQ(DayNumber(500101), 0);
  EXPECT_EQ(CheckedDayNumber(500101), 0);
  EXPECT_EQ(DayNumber(500102), 1);
  // 100 years with 25 leap days are 36525 days, so from first to last is 36524.
  EXPECT_EQ(CheckedDayNumber(491231) - CheckedDayNumber(500101), 36524);  // 2049 is the last year
  EXPECT_EQ(CheckedDayNumber(240301) - CheckedDayNumber(240228), 2);
  // Besides 0 and -1 these have month 0, month 13, day 0, day 32 or a day that their month lacks.
  // The result -1 cannot be mistaken for a valid date, as those count from 0.
  struct Row {
    std::int32_t date;
  } invalid[] = {{0}, {-1}, {250001}, {251301}, {250100}, {250132}, {250229}, {250431}};
  for (const Row& row : invalid) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(CheckedDayNumber(row.date), -1);
  }
  // A damaged date still has a number, so that distances stay defined.
  EXPECT_EQ(DayNumber(250132), DayNumber(250201));
}

TEST(DatesTest, TextForms) {
  struct Row {
    std::int32_t date;
    const char* dotted;
    const char* slashed;
    const char* iso;
  } rows[] = {
      {250407, "07.04.25", "07/04/2025", "2025-04-07"},
      {991231, "31.12.99", "31/12/1999", "1999-12-31"},
      {500101, "01.01.50", "01/01/1950", "1950-01-01"},
      {491231, "31.12.49", "31/12/2049", "2049-12-31"},
      {101, "01.01.00", "01/01/2000", "2000-01-01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(DateText(row.date), row.dotted);
    EXPECT_EQ(SlashedDateText(row.date), row.slashed);
    EXPECT_EQ(IsoDateText(DateOfStored(row.date)), row.iso);
    CalendarDate parsed;
    ASSERT_TRUE(ParseIsoDate(row.iso, parsed));
    EXPECT_EQ(StoredDate(parsed), row.date);
  }
  // Without a date the dotted form keeps its width of eight with blanks, while the other two are
  // empty.
  EXPECT_EQ(DateText(0), "        ");
  EXPECT_EQ(SlashedDateText(0), "");
  EXPECT_EQ(IsoDateText({}), "");
}

TEST(DatesTest, IsoDatesAreReadStrictly) {
  const char* refused[] = {"2025-4-07",  "2025-04-7",  "25-04-07",   "2025/04/07", "2025-13-01",
                           "2025-02-29", "2025-04-31", "0000-01-01", "2025-04-0x", "2025-04-07 "};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // Starts with known values, so that a refused text can be seen to leave the year alone.
    CalendarDate date{1, 2, 3};
    EXPECT_FALSE(ParseIsoDate(text, date));
    EXPECT_EQ(date.year, 1);
  }
  CalendarDate date;
  ASSERT_TRUE(ParseIsoDate("2024-02-29", date));
  EXPECT_EQ(date.day, 29);
}

}  // namespace
}  // namespace cashbook
