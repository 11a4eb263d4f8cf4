// VAT through Making Tax Digital on the screens: the steps of
// programs/vatwork/mtd_vat.h with the bookkeeper.  Both use the box of the
// VAT return screen (rows 7 to 19 from column 6, 70 columns wide, on the
// program's colour "q"), which the caller draws and shows again after.
#pragma once

namespace cashbook::mtdvat {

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
