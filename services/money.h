// Amounts as text.  The books keep money as whole pence; the package shows
// it in two forms, both with two decimals, a point and no thousands
// separator or currency sign:
//   PoundsText:  as short as it goes, "-" in front when negative
//                ("1234.56", "-0.05", "0.00") - messages, logs, CSV cells,
//                the files the batch commands write;
//   MoneyText:   right-aligned in a column of a width, the start of
//                "<TOO BIG>" when the amount does not fit - screens and
//                reports.
#pragma once

#include <cstdint>
#include <string>

namespace cashbook {

// Pence with two decimals: 12345 -> "123.45", -5 -> "-0.05".
std::string PoundsText(std::int64_t pence);

// Pence with two decimals, right-aligned in `width`; the start of
// "<TOO BIG>" when it does not fit; empty for a width of 0 or less.
std::string MoneyText(std::int32_t amount, int width);
// The same for a double holding a whole number of pence (sums beyond the
// 32-bit range).  Every digit is written, never an exponent; a value that
// is not a number or infinite does not fit.
std::string MoneyTextReal(double amount, int width);

}  // namespace cashbook
