// A company's cashbook as a plain-text accounting journal for ledger and
// hledger, with the accounts named from the chart:
//
//   ; Demo Trading Ltd (DEMO): the cashbook as a journal
//
//   1994/04/01 * Opening balances
//       Assets:Bank:Current Account              1500.00
//       Equity:Opening Balances
//
//   1994/04/05 * (PI0001) A. Baker & Sons  ; Invoice 1234
//       Assets:Bank:Current Account               117.50
//       Income:Sales - Standard Rated            -117.50  ; vatcode: 1
//       (Liabilities:VAT:Output)                  -17.50  ; vatcode: 1
//
// Bank and cash accounts are Assets:Bank:NAME and Assets:Cash:NAME; a
// nominal account is named by its group — TI and OI Income, TP and EX
// Expenses, OR Other Receipts, OP Other Payments, no group Unallocated —
// and its name.  The nominal account takes the gross amount, as the
// nominal file keeps its totals, so each account's balance is its nominal
// total (with the journal's signs: income and receipts negative).  The VAT
// in the entry is a virtual posting to Liabilities:VAT:Output (receipts)
// or Liabilities:VAT:Input (payments), so that `bal Liabilities:VAT` gives
// the VAT account; `--real` leaves it out.  Zero amounts make no posting
// and an entry of nothing makes no transaction.  A split entry is one
// transaction with a posting per nominal account of its lines.
//
// The transactions are in date order, those of one day in the order of
// the books (account, page, receipts before payments).
//
// The state mark is "*" for an entry presented on a statement ("Y", "M"),
// "!" for one matched in a reconciliation now running ("X").  Items carried
// unpresented from last year are part of the opening balances and are not
// written again.
#pragma once

#include <string>

#include "common/posting.h"

namespace cashbook {

std::string CashbookJournal(const CompanyBook& book);

// The journal account of nominal account n (1 to 500) of the book, or
// "Unallocated:#n" for a number outside the chart.
std::string JournalNominalAccount(const CompanyBook& book, int number);

}  // namespace cashbook
