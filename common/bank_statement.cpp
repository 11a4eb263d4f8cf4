/*
 * Reads the date and amount texts of a bank statement into the numbers the cashbook stores. Both
 * parsers work on a trimmed copy, share no state and refuse a text with anything left over that
 * they did not understand. The date parser walks a format and the text side by side and leaves the
 * final judgement of day, month and year to MakeDate. The amount parser strips the signs and the
 * currency mark first, then checks the digits, and sets its result only when every test has
 * passed.
 */
#include "common/bank_statement.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "services/dates.h"
#include "common/statement_text.h"

namespace cashbook {
namespace {

using namespace statement_text;

// The largest amount a cashbook entry holds, in pence.
constexpr std::int64_t kLargestAmount = std::numeric_limits<std::int32_t>::max();

// Whole names only: "Apr" and "April" give 4, "Sept" gives 9, but "Apri" gives 0, which the caller
// takes as no month.
int MonthOfName(const std::string& letters) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static constexpr const char* kFull[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  const std::string upper = Upper(letters);
  for (int m = 0; m < 12; ++m) {
    if (upper == kMonths[m] || upper == kFull[m] || (m == 8 && upper == "SEPT")) return m + 1;
  }
  return 0;
}

}  // namespace

// A part the format does not name stays -1 and goes to MakeDate like that. "5/4/25" under
// "DD/MM/YY" gives day 5, month 4 and the year FullYear makes of 25.
bool ParseStatementDate(const std::string& text, const std::string& format, std::int32_t& date) {
  const std::string value = Trim(text);
  int day = -1, month = -1, year = -1;
  std::size_t at = 0;
  // Takes as many digits as it may, up to `most`, and moves `at` past them; fewer than `least` is
  // a failure.
  auto digits = [&](std::size_t least, std::size_t most, int& out) {
    std::size_t count = 0;
    int number = 0;
    while (count < most && at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) {
      number = number * 10 + (value[at] - '0');
      ++at;
      ++count;
    }
    out = number;
    return count >= least;
  };
  for (std::size_t f = 0; f < format.size();) {
    const std::string rest = format.substr(f);
    // The longer codes are tried first, since "YY" also begins "YYYY" and "MM" also begins "MMM".
    if (rest.rfind("YYYY", 0) == 0) {
      if (!digits(4, 4, year)) return false;
      f += 4;
    } else if (rest.rfind("YY", 0) == 0) {
      int two = 0;
      if (!digits(2, 2, two)) return false;
      year = FullYear(two);
      f += 2;
    } else if (rest.rfind("MMM", 0) == 0) {
      std::string letters;
      while (at < value.size() && std::isalpha(static_cast<unsigned char>(value[at]))) letters += value[at++];
      month = MonthOfName(letters);
      if (month == 0) return false;
      f += 3;
    } else if (rest.rfind("MM", 0) == 0) {
      if (!digits(1, 2, month)) return false;
      f += 2;
    } else if (rest.rfind("DD", 0) == 0) {
      if (!digits(1, 2, day)) return false;
      f += 2;
    } else {
      if (at >= value.size() || value[at] != format[f]) return false;
      ++at;
      ++f;
    }
  }
  // Text left over is refused: "05/04/2025" under "DD/MM/YY" takes 20 as the year and stops before
  // the last "25".
  if (at != value.size()) return false;
  return MakeDate(day, month, year, date);
}

Status ParseStatementAmount(const std::string& text, std::int32_t& pence) {
  std::string value = Trim(text);
  bool negative = false;
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    negative = true;
    value = Trim(value.substr(1, value.size() - 2));
  }
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    // A minus inside brackets turns the sign back, so "(-3.00)" is positive while "(+3.00)" stays
    // negative.
    negative = negative != (value.front() == '-');
    value = Trim(value.substr(1));
  } else if (!value.empty() && value.back() == '-') {
    negative = !negative;
    value = Trim(value.substr(0, value.size() - 1));
  }
  // The pound sign in UTF-8, Latin-1 and code page 437.
  for (const char* pound : {"\xC2\xA3", "\xA3", "\x9C"}) {
    const std::string sign = pound;
    if (value.compare(0, sign.size(), sign) == 0) {
      value = Trim(value.substr(sign.size()));
      break;
    }
  }
  // For a minus behind the pound sign, as in "£-12.50". After an earlier minus it stays in the
  // text and fails the digit test below.
  if (!value.empty() && value.front() == '-' && !negative) {
    negative = true;
    value = value.substr(1);
  }
  // The whole pounds, with or without thousands separators ("1,234"),
  // then a point and at most two decimals.
  const std::size_t point = value.find('.');
  std::string pounds = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : value.substr(point + 1);
  if (pounds.find(',') != std::string::npos) {
    std::string plain;
    std::size_t group = pounds.find(',');
    // The first group has one to three digits and the later ones exactly three: "1,234,567"
    // becomes "1234567", while "12,34" is refused.
    bool grouped = group >= 1 && group <= 3 && AllDigits(pounds.substr(0, group));
    plain = pounds.substr(0, group);
    while (grouped && group != std::string::npos) {
      const std::size_t next = pounds.find(',', group + 1);
      const std::string digits = pounds.substr(group + 1, next == std::string::npos ? std::string::npos : next - group - 1);
      grouped = digits.size() == 3 && AllDigits(digits);
      plain += digits;
      group = next;
    }
    if (!grouped) {
      return Status::Error(" is not an amount");
    }
    pounds = plain;
  }
  // One side of the point may be missing, so "12." and ".5" pass, but a point alone does not.
  if ((!pounds.empty() && !AllDigits(pounds)) || (!fraction.empty() && !AllDigits(fraction)) ||
      (pounds.empty() && fraction.empty())) {
    return Status::Error(value.empty() ? " is empty" : " is not an amount");
  }
  if (fraction.size() > 2) {
    return Status::Error(" has more than two decimals");
  }
  // Ten digits at most, leading zeros included, keep stoll and the multiplication by 100 within 64
  // bits.
  if (pounds.size() > 10) {
    return Status::Error(" is too large for the cashbook");
  }
  const std::int64_t whole = pounds.empty() ? 0 : std::stoll(pounds);
  std::int64_t decimals = fraction.empty() ? 0 : std::stoll(fraction);
  // A single decimal is tens of pence: "12.5" gives 1200 + 50 = 1250.
  if (fraction.size() == 1) decimals *= 10;
  const std::int64_t total = whole * 100 + decimals;
  if (total > kLargestAmount) {
    return Status::Error(" is too large for the cashbook");
  }
  pence = static_cast<std::int32_t>(negative ? -total : total);
  return Status::Ok();
}

}  // namespace cashbook
