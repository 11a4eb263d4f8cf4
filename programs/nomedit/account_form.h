// The account form of nominal account maintenance: the fixed text comes
// from the screen form file ("NOM.SCC" on a colour display, "NOM.SCM" on a
// monochrome one), loaded into screen slot 3 and copied to rows 5 to 23;
// the values of one account are written over it at these places:
//
//   row col  value
//     7  23  account number, right-aligned in 3 columns (also the field)
//     7  32  "(Fixed Account)" or 15 blanks
//    10  23  code, 3 characters
//    13  23  group, 2 characters
//    16  23  description, 25 characters
//    19  23  default VAT code right-aligned in 2 columns (blank when 0)
//    19  33  name of that VAT code, 10 characters
//    19  69  total, 10 columns
//    20  69  VAT total, 10 columns
//    22  69  total less VAT total, 10 columns
//    22  23  "Yes" / "No " for a default account
//    22  43  "Yes" / "No " for print-if-zero
//    21  23  income tax category, 20 characters
//    21  44  its allowable share ("80%"), 4 columns, blank unless an expense
#pragma once

#include <cstdint>
#include <string>

#include "common/itsa_categories.h"
#include "platform/status.h"

namespace cashbook::nomedit {

constexpr int kFormSlot = 3;

constexpr int kNumberRow = 7, kNumberCol = 23;
constexpr int kFixedCol = 32;
constexpr int kCodeRow = 10, kCodeCol = 23;
constexpr int kGroupRow = 13, kGroupCol = 23;
constexpr int kDescriptionRow = 16, kDescriptionCol = 23;
constexpr int kVatRow = 19, kVatCol = 23, kVatNameCol = 33;
constexpr int kTotalRow = 19, kVatTotalRow = 20, kNetRow = 22, kMoneyCol = 69;
constexpr int kAnswerRow = 22, kDefaultCol = 23, kPrintIfZeroCol = 43;
constexpr int kTaxRow = 21, kTaxCol = 23, kTaxShareCol = 44;

// "NOM.SCC" or "NOM.SCM" by the toolkit's ColourDisplay.
std::string AccountFormName();

// Loads the form file into slot 3 and copies its rows 5 to 23 to the
// screen.  A missing or damaged file leaves the screen alone and gives
// the reason.
Status ShowAccountForm();

// Writes the values of nominal account `account` (1 to 500) of the
// SharedState's table over the form.
void ShowAccount(int account);

// Pieces of the form that the field editing writes again.
void ShowFieldText(int row, int col, const std::string& text);
void ShowVatName(int vatCode);
void ShowAnswer(int col, bool yes);
// The income tax category of the account shown; none (the company's
// category file could not be read) shows "(not readable)", and `blank`
// (a free account number) shows nothing.
void ShowTaxCategory(const itsa::AccountCategory* category, bool blank = false);
// The category of account `account` of the SharedState's table in
// `categories` (its line, or the default of its code and group).
itsa::AccountCategory TaxCategoryOf(const itsa::CategoryMap& categories, int account);

}  // namespace cashbook::nomedit
