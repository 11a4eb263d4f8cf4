// VAT rate maintenance: the ten VAT codes with their names and rates, of
// which the names and rates of codes 1 to 8 can be amended.  Codes 9
// (exempt) and 10 (outside the scope of VAT) are shown but never edited.
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"

namespace cashbook::vatwork {

constexpr int kFirstEditableCode = 1;
constexpr int kLastEditableCode = 8;

// The screen line of VAT code c: the code in two columns, " │ ", the ten
// characters of the name as stored, " │ ", the rate as a five-character
// amount and "%".
std::string RateLine(int code, const VatRateRecord& record);

// The rate in hundredths of a percent of a decimal field's value ("17.50"
// gives 1750), rounded to the nearest integer and held within the 16-bit
// range.  False when the text is not a number (the overflow text of a
// rate too big for its column, accepted unchanged), which leaves the rate
// as it was.
bool RateFromText(const std::string& text, std::int16_t& rate);

// The whole screen: runs until Escape, then writes the VAT rate file when
// an amendment pass ran.
void RunVatRateMaintenance();

}  // namespace cashbook::vatwork
