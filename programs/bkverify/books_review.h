// What the integrity check finds in the books beyond the links and totals
// it repairs, kept apart from its walk:
//   - transfer halves whose other half is on no chain (a transfer stopped
//     between its two halves), which a check that may repair takes off,
//     so that the transfer is absent as a whole;
//   - stored totals that have wrapped: every page total, page VAT total,
//     balance and nominal total summed again in 64 bits, and reported
//     when the sum lies outside the signed 32-bit range of pence the
//     files hold (the stored total then wrapped round, and compares equal
//     to a 32-bit sum);
//   - entries on the other side of their nominal account's group (a
//     payment to a receipts account, a receipt to a payments account),
//     kept before refunds were entered as negative entries of their
//     group's side: warnings, each with its entry number, to be mended
//     where they were posted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace cashbook::bkverify {

// A finding: with where it was found (for --check), and in the short
// form the message line of the check's screen shows.
struct ReviewFinding {
  std::string text;    // "BANK ACCOUNT 1 PAGE 1: ERROR: RECEIPTS TOTAL OF ..."
  std::string screen;  // "ERROR: B1 PAGE 1 RECEIPTS TOTAL 29999999.97 HAS WRAPPED ROUND"
};

struct BooksReview {
  std::vector<ReviewFinding> errors;    // wrapped totals, lone transfer halves left
  std::vector<ReviewFinding> warnings;  // entries on the wrong side
};

// On the company of the SharedState, its data files open.  Writes nothing.
// `noLoneHalves`: the caller knows the books hold no lone transfer half
// (TakeOffLoneTransferHalves found none, and nothing was written to the
// transaction or page file since), so they are not looked for again.
// What the review takes from one transaction record.  The check's first
// pass keeps these for every record as it reads the file, so that the
// review, when nothing was written to the transaction file since, need
// not read the records again: `entries` (indexed by record number, 0
// unused) stands for records 1 to its size - 1; others are read.
struct ReviewEntry {
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  std::int16_t nominalAccount = 0;
  std::int16_t next = 0;
  std::int16_t analysisLink = 0;
  std::int16_t transferPartner = 0;  // the other half's record, 0 if none
};

ReviewEntry ReviewEntryOf(const TranRecord& tran);

BooksReview ReviewBooks(bool noLoneHalves = false, const std::vector<ReviewEntry>* entries = nullptr);

// Takes off the lone transfer halves (through the posting routines, with
// a line in the audit log for each); `removed` receives their numbers.
// True when there were none, every record of the search read.
// `entries`, when given, hold every transaction record as the caller read
// it (ReviewEntryOf), nothing written since: the search takes the chains'
// links from there instead of reading the records again.
bool TakeOffLoneTransferHalves(std::vector<std::string>& removed,
                               const std::vector<ReviewEntry>* entries = nullptr);

}  // namespace cashbook::bkverify
