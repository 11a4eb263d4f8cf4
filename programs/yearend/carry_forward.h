// Carrying forward the unpresented items of the five bank accounts: every
// entry not presented on a bank statement ("Y" or "M") is copied into the
// year-end work file TRAN2, linked into a receipt or payment chain of its
// account's brought-forward page, and that page is written as record a of
// the unpresented-items file, where reconciliation finds it next year.
//
// For bank account a the items are taken from last year's brought-forward
// page (UP record a) first, then from the account's pages in chain order,
// receipts before payments on each page.  A banking group becomes one item
// (the "B" member with the group's sum, VAT 0, VAT code -1); the head of a
// split entry is followed by the six records of its analysis block.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/records.h"

namespace cashbook::yearend {

// Nominal accounts the carried items are analysed to: 498 when its code
// is "BIT" (else 98) for receipts, 499 when its code is "UNP" (else 99)
// for payments, looked up in the nominal table.
constexpr int kBankInTransitAccount = 498;
constexpr int kUnpresentedAccount = 499;

// TRAN2 and TRAN records by number on an open file, each transfer after
// the file layer's check (an error shown in the error dialog and ignored
// leaves the record area as it was).
void GetWorkRecord(int fileNumber, int recordNumber, TranRecord& record);
void PutWorkRecord(int fileNumber, int recordNumber, const TranRecord& record);

// Fills records 1 to k of the open work file and rewrites records 1 to 5
// of the unpresented-items file.  Returns k, the number of records
// written.  Damaged chains cannot make it run on: every chain walk is
// bounded by the page's tally and ends at a link that names no record or
// an entry already met on that walk; a banking group is merged up to its
// "E" member (past the end of the tally when the tally ends inside it),
// and one without its "E" member ends at the end of the chain or an entry
// met again; a page chain that comes back to a page already walked ends.
int CarryForwardUnpresentedItems(int workFile);

// The number of records CarryForwardUnpresentedItems would write, found
// by the same walk without writing or opening anything; last year's
// brought-forward pages are given as read from the unpresented-items file
// (a missing record as an empty page).
std::int64_t CountCarriedRecords(const std::array<PageRecord, kBankAccountCount + 1>& lastYearsPages);

// Why the carried items cannot be written: a total of a brought-forward
// page (receipts, payments, their VAT, the balance) that would lie
// outside the signed 32-bit range of pence, named with its amount; ""
// when every total fits.  Found by the same walk, writing nothing.
std::string CarriedTotalsRefusal(const std::array<PageRecord, kBankAccountCount + 1>& lastYearsPages);

}  // namespace cashbook::yearend
