// A company's cashbook as a plain-text accounting journal of the kind that
// ledger and hledger read, so that the same books can be handed to those
// tools (the benchmarks compare them with the package's own jobs).
//
// Every entry on a chain is one transaction: the bank or cash account takes
// the gross amount (in on a receipt, out on a payment), the nominal account
// the net amount and the VAT code the VAT, so that each transaction
// balances.  A split entry becomes one transaction with a posting per
// nominal account and per VAT code of its analysis lines.  The items
// carried forward from last year (the unpresented-items records) are
// taken first for each bank account; the transactions are then written in
// date order, those of one day in that order.
//
//   1994/04/05 * (PI0001) A. Baker & Sons
//       ; Invoice 1234
//       Bank:1 Current Account              117.50
//       Nominal:SAL                        -100.00
//       VAT:01 Standard                     -17.50
//
// The state mark is ledger's cleared mark: "*" for an entry presented on
// a bank statement ("Y" or "M"), "!" for one matched in a reconciliation
// now running ("X"), none for an unpresented one.  Members of a banking
// group carry the tag "Group: B", "Group: E" or "Group: -" (between).
#pragma once

#include <string>

#include "common/posting.h"

namespace cashbook {

struct JournalCounts {
  int transactions = 0;
  int postings = 0;
};

// The journal text (UTF-8) of the whole company.  Damaged chains end at
// the first record out of range and after as many entries as the page's
// tally, so a cycle cannot make the walk endless.
std::string LedgerJournal(const CompanyBook& book, JournalCounts* counts = nullptr);

}  // namespace cashbook
