// The new-company screens of SETUPPGM, started from "New company" on the
// company chooser:
//
//   1. NEW COMPANY             name, code, start of the financial year,
//                              VAT registration number and registration
//   2. BANK AND CASH ACCOUNTS  the name and opening balance of each of the
//                              ten accounts (a blank name: not in use)
//   3. NOMINAL ACCOUNTS        the chart (starter chart, a copy of another
//                              company's, or a chart file) and the default
//                              receipts and payments accounts
//   4. CONFIRM                 everything once more; Y writes the company
//
// Nothing is written before the last screen is confirmed.  The new
// company then opens on the main menu.
#pragma once

namespace cashbook::setuppgm {

[[noreturn]] void RunNewCompany();

}  // namespace cashbook::setuppgm
