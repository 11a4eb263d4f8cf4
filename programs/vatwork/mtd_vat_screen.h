// VAT through Making Tax Digital on the screens: the steps of
// programs/vatwork/mtd_vat.h with the bookkeeper.  Both use the box of the
// VAT return screen (rows 7 to 19 from column 6, 70 columns wide, on the
// program's colour "q"), which the caller draws and shows again after.
#pragma once

#include <cstddef>
#include <string>

namespace cashbook::mtdvat {

// The box both screens write in.
inline constexpr int kFirstRow = 7;
inline constexpr int kLastRow = 19;
inline constexpr int kColumn = 6;
inline constexpr std::size_t kWidth = 70;

// Blanks the box.
void ClearArea();

// A line of the box, cut or padded to its width; HMRC's texts and the
// books' data are never mark-up.
void AreaLine(int row, std::string text);

// Sends the VAT return of VAT report selection `selection`: lists HMRC's
// open periods and asks for the period key (the period of the selection's
// months offered), shows the nine boxes with HMRC's declaration and asks
// Y/N; on Y sends it, shows HMRC's receipt and keeps it with the period.
// Every refusal and every error of HMRC is shown, and then nothing is
// sent or marked.
void SubmitReturnOnScreen(int selection);

// Lists the company's VAT obligations of its financial year as HMRC has
// them, and waits for a key.
void ShowObligationsOnScreen();

}  // namespace cashbook::mtdvat
