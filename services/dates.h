// The calendar of the books: leap years, days of a month, the two-digit
// year of the data files, day numbers each way and the text forms of a
// date.  The data files keep a date as the number YYMMDD; a two-digit year
// 50-99 is 1950-1999 and 00-49 is 2000-2049 everywhere in the package.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace cashbook {

using CalendarDate = platform::CalendarDate;

// Gregorian: every fourth year, but a century only every 400 years.
bool IsLeapYear(int year);
// Days of `month` (1-12) in `year`; 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);
// Whether the date is a day of the calendar (month 1-12, day 1 to the
// month's days; any year).
bool IsValidDate(const CalendarDate& date);

// The year of a two-digit year of the data files: 50-99 are 1950-1999,
// everything below 50 is 2000 onwards.
int FullYear(int twoDigitYear);

// Days since 1 January 1970 (negative before), exact over the whole
// proleptic Gregorian calendar, and back.  The day number of a month or
// day outside the calendar is computed by the same formula, never checked.
int DaysOf(const CalendarDate& date);
CalendarDate DateOfDays(int days);

// A date as the data files keep it: YYMMDD, 0 for a year outside 1950 to
// 2049.  Not checked otherwise.
std::int32_t StoredDate(const CalendarDate& date);
// YYMMDD to a calendar date by the two-digit-year rule, not checked.
CalendarDate DateOfStored(std::int32_t yymmdd);

// Days since 1 January 1950 of a YYMMDD date, for distances and order
// between dates; not checked (a damaged date still gets a number).
int DayNumber(std::int32_t yymmdd);
// The same, -1 for 0 or a date that is not a day of the calendar.
int CheckedDayNumber(std::int32_t yymmdd);

// The text forms.  YYMMDD as "DD.MM.YY" (the screens and reports); 0 gives
// 8 blanks.  The last six digits of the number are shown as they are.
std::string DateText(std::int32_t yymmdd);
// YYMMDD as "DD/MM/YYYY" (CSV cells, --post files); empty for 0.
std::string SlashedDateText(std::int32_t yymmdd);
// A calendar date as "YYYY-MM-DD"; empty for year 0 (no date).
std::string IsoDateText(const CalendarDate& date);
// "YYYY-MM-DD" of a valid day of year 1 or later; false (and `date`
// unchanged) otherwise.
bool ParseIsoDate(const std::string& text, CalendarDate& date);

}  // namespace cashbook
