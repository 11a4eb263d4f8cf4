// The company details screen of SETUPPGM (main menu "Company details"):
// the company name, the VAT registration number and registration, and the
// names of the ten accounts.  Naming an unused account opens it, with its
// opening balance; the accounts in use keep their balances and entries.
// The company record is written back through PutCompany when the
// bookkeeper confirms.
#pragma once

namespace cashbook::setuppgm {

[[noreturn]] void RunCompanyDetails();

}  // namespace cashbook::setuppgm
