// The entry form of the posting program: a receipt, a payment or a split
// entry typed field by field over the page, then posted (or, for a
// correction, changed) through the books.  The statement import's review
// screen posts the lines it does not find in the books through the same
// form, prefilled from the statement line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/books.h"

namespace cashbook::entryform {

// What a payee typed before fills in.
struct PayeeMemory {
  int record = 0;  // the entry it comes from; the latest one counts
  int nominal = 0;
  int vatCode = 0;
  std::int32_t gross = 0;
};

// State kept between forms for one program run.
struct FormSession {
  std::int32_t lastDate = 0;  // the date of the last entry typed
  std::map<std::string, PayeeMemory> payees;  // by payee in capitals
};

// Fills the payee memory from every entry of the books.
void RememberPayees(const Books& books, FormSession& session);

// What the last posting with this payee (ignoring case and blanks at the
// ends) used; nominal 0 when the payee is not known.
PayeeMemory LastPostingOf(const FormSession& session, const std::string& payee);

// Pence of an amount as the decimal editor returns it ("-12.50").
std::int32_t PenceOf(const std::string& text);

// The nominal account a typed text names: its number, its code, or the
// first letters of a code or else of a name (case ignored); 0 for none.
int NominalOfText(const std::string& text);

// A date as the entry form reads it: DDMM (that day of the financial
// year), DDMMYY, DD/MM/YY or DD/MM/YYYY (also with "." or "-" between, and
// days and months of one digit when separated).  Returns "" with `date`
// (YYMMDD) set, or what is wrong: "Enter the date as DDMM, DDMMYY or
// DD/MM/YYYY", "29.02.27 is not a day: 2027 is not a leap year", "31.04.26
// is not a day: April has 30 days", "13 is not a month", "05.04.27 is
// outside the financial year 01.04.26 to 31.03.27".  A date of a closed
// year is left to Books::DateRefusal, which names where that year is read.
std::string ReadEntryDate(const std::string& typed, const CompanyDetails& year, std::int32_t& date);

enum class FormKind {
  kSingle,  // a receipt or a payment on one nominal account
  kSplit,   // a split entry: 2 to 6 analysis lines
  kSlip,    // a paying-in slip: 2 to 6 receipts of a bank account, one banking group
};

// Runs the form for a new entry on `account` (chain 'R' or 'P'; a slip is
// receipts) or, with `correcting` > 0, for that entry (whose kind then
// decides the form).  Returns the record posted or corrected (a slip's
// first receipt), or 0 when abandoned.
int RunEntryForm(Books& books, FormSession& session, int account, char chain, FormKind kind, int correcting);

// The form for a new single receipt or payment with its fields filled from
// `prefill` (account, side, date, payee, reference, comment, gross, and
// the nominal account and VAT code: nominal 0 leaves both empty, for the
// bookkeeper to choose, with no default account), every field still open
// to change.
// Returns the record posted, or 0 when abandoned.
int RunPrefilledEntryForm(Books& books, FormSession& session, const Posting& prefill);

// Whether a change touching `date` may go on: true when the date lies in
// no VAT period whose return was filed (common/vat_filed.h), otherwise the
// bookkeeper's answer to "Return KEY sent: adjustments belong in an open
// period - `verb` [Y/N]?" (verb: post, change, remove).
bool OpenPeriodOrAnswered(const Books& books, std::int32_t date, const std::string& verb);

// A transfer from `fromAccount` to another account: a payment here and a
// receipt there, posted together (Books::PostTransfer), the payment to the
// transfer-out account and the receipt to the transfer-in account of the
// company details.  Returns the payment's record (0
// when abandoned); `receiptRecord` receives the receipt's.
int RunTransferForm(Books& books, FormSession& session, int fromAccount, int& receiptRecord);

}  // namespace cashbook::entryform
