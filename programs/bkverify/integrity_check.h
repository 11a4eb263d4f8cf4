// The data integrity check of BKVERIFY.  It walks the unpresented-items
// record and every page of each bank account and every page of each cash
// account, following the receipt and payment chains of each page; it checks
// each entry's identity, the page's first and last markers, tallies, totals
// and VAT, repairs the page's dates and closing balance quietly, and then
// compares the total and VAT of every nominal account with the sums of the
// entries analysed to it.  Each discrepancy is shown and, when the
// bookkeeper lets it, repaired at once; Abort ends the program with the
// repairs made so far in place.
//
// Damaged books are repaired only from what the files still say, so that
// a repair never writes a figure the books did not hold and a second check
// finds nothing to repair:
// - A chain is walked along its next links only while they lead to an
//   entry of that chain (its identity, or a previous link back to the
//   entry before); a link into another page's or account's chain, to a
//   blank record, to no record or back into the chain is cut there, never
//   followed.  The rest of the chain is joined on again from the page's
//   last entry back along the previous links, when those and the next
//   links agree; a first-entry field that names no first entry, and a link
//   that passes over entries, are mended the same way.
// - Analysis lines (they carry their head's identity and transaction
//   number) are never taken for entries of a chain.  A split head whose
//   analysis link leads to no first line of its own is linked to the block
//   of lines that carries its identity and adds up to its amounts; an
//   entry with a link and no lines anywhere is no split, and loses the
//   link; an analysis line linked back, out of the file or to another
//   record is linked to the next line of its block, or ends the lines; and
//   lines that do not add up to their head are reported for the posting
//   to put right.
// - Each page must hold its own page number, account kind and digit, link
//   back to the page before it, and open with the previous page's closing
//   balance (page 1: the account's opening balance).  A next-page link that names no page of the file,
//   leads back, passes the next page or leads into another account's chain
//   is relinked to the record where the next page stands, or the chain is
//   ended and the nominal totals, which would leave out the pages beyond,
//   are not compared; a 0 link before a next page that links back is
//   joined again.
// - What nothing on file can give back is never rebuilt into zero totals:
//   a blank page record that entries name, a page or transaction file with
//   no records for books that had them, a chain no link leads to, a split
//   whose lines cannot be found, and a missing or empty file the company
//   must have.  The check says so, leaves those records as they are, does
//   not compare the nominal totals, and reports it again on every run.
// - An entry analysed to a nominal account that cannot exist (outside 1 to
//   500) or that the chart does not hold is reported but not counted as
//   corrected: only its posting can say which account was meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/screen.h"

namespace cashbook::bkverify {

// Runs the whole check, from the opening question to the closing message,
// on the company of the SharedState.  Ends with the return-to-menu
// sequence, or ends the package when the bookkeeper aborts at a repair
// question; never returns.
[[noreturn]] void RunIntegrityCheck();

// The same check on the company of the SharedState without any question
// and without writing anything: every discrepancy, the ones the check
// would repair quietly included, is added to `findings` with where it was
// found ("BANK ACCOUNT 1 PAGE 3: ERROR: INCORRECT RECEIPT TALLY"), and the
// errors of ReviewBooks (programs/bkverify/books_review.h); its warnings
// (entries on the wrong side) go to `warnings` when given.  Opens the
// data files itself, for reading only (a missing one is a finding and is
// not made); returns the number of errors found.
int CheckWithoutRepairs(std::vector<std::string>& findings, std::vector<std::string>* warnings = nullptr);

// The texts the check shows, built apart from the screen flow.

// The progress line of account 1 to 10, written at column 11 of the
// account's row: "~q~BANK ACCOUNT 1 Page ~r~002~q~: Receipts ~r~..." with
// "UPI" as the page while the unpresented-items record is examined
// (page counter -1).
std::string ProgressLineText(int account, int pageCounter, int receiptCount, int receiptTally,
                             int paymentCount, int paymentTally);

// Writes the numbers of a progress line into `line`, which holds a
// progress line of the same account (made from ProgressLineText): the
// line then shows what ProgressLineText gives for these numbers.
void SetProgressNumbers(ColouredLine& line, int pageCounter, int receiptCount, int receiptTally, int paymentCount,
                        int paymentTally);

// A money error report: `prefix` (which ends in the pound sign and a
// blank) followed by the absolute difference of `stored` and `computed` in
// the 10-character money format with its leading blanks removed.
std::string MoneyErrorText(const std::string& prefix, std::int32_t stored, std::int32_t computed);

// The closing message for a number of corrected errors and of errors
// reported that only the posting program can put right.
std::string EndingText(int correctedErrors, int uncorrectedErrors = 0);

// A number as a signed decimal conversion writes it: a leading blank for
// zero and positive values, a minus sign otherwise.
std::string SignedNumberText(int value);

// The screen row of account 1 to 10: rows 9 to 13 for the bank accounts,
// 15 to 19 for the cash accounts.
int AccountRow(int account);

}  // namespace cashbook::bkverify
