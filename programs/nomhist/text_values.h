// Small text rules the nominal search shares between its screens: upper
// casing as the keyboard codes and headings need it, and reading a typed
// number the way the field checks do.
#pragma once

#include <string>

namespace cashbook::nomhist {

// Letters a-z turned into capitals; every other byte is kept (code page
// 437 letters above 127 included).
std::string UpperCase(std::string text);

// The numeric value of a text read as a leading number: blanks skipped,
// an optional sign, digits with an optional decimal point and exponent;
// anything after that is ignored and a text without a number gives 0.
double NumberValue(const std::string& text);

// A value rounded to the nearest integer, halves to the even one, held
// within the 16-bit range (the field checks compare it with 1 to 500).
int RoundedInteger(double value);

}  // namespace cashbook::nomhist
