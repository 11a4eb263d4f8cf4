// Small text rules the nominal search shares between its screens: reading
// a typed number the way the field checks do.
#pragma once

#include <string>

namespace cashbook::nomhist {

// The numeric value of a text read as a leading number: blanks skipped,
// an optional sign, digits with an optional decimal point and exponent;
// anything after that is ignored and a text without a number gives 0.
double NumberValue(const std::string& text);

// A value rounded to the nearest integer, halves to the even one, held
// within the 16-bit range (the field checks compare it with 1 to 500).
int RoundedInteger(double value);

}  // namespace cashbook::nomhist
