/*
 * Converts dates between calendar fields, the packed YYMMDD number, day counts and text.
 * CalendarDate is the common form: packed numbers are unpacked into it before any day arithmetic
 * or validity test. Only CheckedDayNumber and ParseIsoDate reject impossible days; the other
 * conversions compute with whatever they get. No state is kept between calls.
 */
#include "services/dates.h"

#include <cstdio>
#include <cstdlib>

namespace cashbook {

namespace {

// Days from 1 January 1950 to 1 January 1970.
constexpr int kDays1950To1970 = 7305;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// A month outside 1 to 12 has 0 days, so the upper bound then refuses every day without a separate
// month test.
bool IsValidDate(const CalendarDate& date) { return date.day >= 1 && date.day <= DaysInMonth(date.year, date.month); }

int FullYear(int twoDigitYear) { return twoDigitYear < 50 ? 2000 + twoDigitYear : 1900 + twoDigitYear; }

// Days from civil (H. Hinnant's algorithm), counted from 1 March of year 0
// so that the leap day ends the year, then moved to 1970.
int DaysOf(const CalendarDate& date) {
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first: year -1 belongs to era
  // -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 gives the days before each: April is 1,
  // 155 / 5 = 31.
  const int dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate DateOfDays(int days) {
  days += 719468;
  const int era = (days >= 0 ? days : days - 146096) / 146097;
  const int dayOfEra = days - era * 146097;
  // Takes out the leap days so that 365 divides evenly: day 1460, the 29 February ending the
  // fourth year, becomes 1459 and stays in year 3 instead of 4.
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int monthFromMarch = (5 * dayOfYear + 2) / 153;
  CalendarDate date;
  date.day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  date.month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::int32_t StoredDate(const CalendarDate& date) {
  if (date.year < 1950 || date.year > 2049) return 0;
  // Leading zeros vanish: 5 January 2000 is stored as 105, which DateOfStored still reads back
  // correctly.
  return (date.year % 100) * 10000 + date.month * 100 + date.day;
}

CalendarDate DateOfStored(std::int32_t yymmdd) {
  return {FullYear(static_cast<int>(yymmdd / 10000)), static_cast<int>(yymmdd / 100 % 100),
          static_cast<int>(yymmdd % 100)};
}

int DayNumber(std::int32_t yymmdd) { return DaysOf(DateOfStored(yymmdd)) + kDays1950To1970; }

int CheckedDayNumber(std::int32_t yymmdd) {
  // -1 cannot clash with a real result, since the earliest date, 500101, is day 0.
  if (yymmdd <= 0 || !IsValidDate(DateOfStored(yymmdd))) return -1;
  return DayNumber(yymmdd);
}

std::string DateText(std::int32_t yymmdd) {
  if (yymmdd == 0) return std::string(8, ' ');
  // The last six digits of the magnitude, YYMMDD.
  unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(static_cast<long long>(yymmdd)));
  char digits[6];
  for (int index = 5; index >= 0; --index) {
    digits[index] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  // 250307 becomes "07.03.25".
  const char text[8] = {digits[4], digits[5], '.', digits[2], digits[3], '.', digits[0], digits[1]};
  return std::string(text, sizeof text);
}

std::string SlashedDateText(std::int32_t yymmdd) {
  if (yymmdd == 0) return "";
  const CalendarDate date = DateOfStored(yymmdd % 1000000);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

std::string IsoDateText(const CalendarDate& date) {
  if (date.year == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

bool ParseIsoDate(const std::string& text, CalendarDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  const auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const CalendarDate read{number(0, 4), number(5, 2), number(8, 2)};
  // Year 0 is refused because IsoDateText treats it as no date.
  if (read.year < 1 || !IsValidDate(read)) return false;
  date = read;
  return true;
}

}  // namespace cashbook
