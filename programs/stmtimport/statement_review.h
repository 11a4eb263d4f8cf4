// Bank statement import, started as BKVERIFY with function code "9":
// the bank account and the statement file are asked for, the file is read
// and matched (common/statement_import.h), and the review screen shows
// every line of the statement with what was found for it, followed by the
// entries of the statement's dates that the statement does not show.  The
// bookkeeper accepts, rejects or pairs by hand, and posts a line that the
// books do not have (a bank charge, interest) through the posting form,
// prefilled from the line, which pairs it with the new entry; F10 marks the
// pairs "X" as
// typed reconciliation marks its matches, then prints the anomalies (lines
// left unmatched), the unpresented items and the reconciliation report to
// the page of the statement's last date, with the statement file's closing
// balance beside the report's when the file gives one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/posting.h"
#include "common/statement_import.h"

namespace cashbook::stmtimport {

// Runs the job and ends with the return-to-menu sequence.
[[noreturn]] void RunStatementImport();

// The review: one row per statement line, then one per item of the books
// that the statement does not show.
struct StatementReview {
  StatementImport* import = nullptr;  // takes the entries posted from the review
  std::vector<int> pairs;        // per statement line: the item paired, -1 none
  std::vector<int> postedItems;  // per statement line: the item posted for it from the review, -1 none
  std::vector<int> unshownItems; // the "books only" rows, after the lines
  // Per statement line: the items the bookkeeper rejected for it (R), kept
  // in the statement log at F10 for later imports of the line.
  std::vector<std::vector<int>> rejected;
  int current = 0;               // row with the cursor
  int top = 0;                   // first row shown

  int RowCount() const;
  bool IsLineRow(int row) const;
};

// Starts a review with the certain matches paired.
StatementReview StartReview(StatementImport& import);

// The result column of a row ("Matched", "Not certain", "Books only" ...).
std::string ReviewResultText(const StatementReview& review, int row);

// The actions on the current row.  Each returns "" when done, otherwise
// the message that says why not.
// Accept: a match found but rejected, the nearest free candidate of a
// line that is not certain, or the entry of a possible match (for lines
// that sum to a banking group, every line of the sum still free).
std::string AcceptRow(StatementReview& review);
// Reject: the line (or the line paired with a books-only row) unpaired,
// and its entry remembered as rejected for it; on a possible match not
// paired, the entry offered is rejected.
std::string RejectRow(StatementReview& review);
// The rejections F10 keeps: those whose entry is not paired with the line
// in the end.
std::vector<std::vector<int>> RejectionsToKeep(const StatementReview& review);
// Pair by hand: the entries a possible match names first, then the items
// of the line's side and amount that no other line has, nearest date
// first (an empty list with the reason otherwise).  A banking group that
// lines sum to may be paired with each of them: pairing one line of the
// sum with it pairs the others still free too.
std::vector<int> PairCandidates(const StatementReview& review, std::string& reason);
void PairRow(StatementReview& review, int item);

// Posting a line not found in the books, not certain, a possible match or
// rejected: whether the current row may be posted ("" when it may,
// otherwise why not), the entry the posting form
// is prefilled with, and pairing the entry once posted (record = its
// transaction record; "" when paired, otherwise why not).
std::string CanPostRow(const StatementReview& review);
Posting PostingForRow(const StatementReview& review);
std::string PairPostedEntry(StatementReview& review, int record);

// The number of entries that F10 marks.
int PairCount(const StatementReview& review);

// The page number to reconcile to for a statement that ends on `lastDate`:
// the page of that date in the financial year when the company records
// its year start, otherwise the account's last page begun on or before
// that date; 0 (the last page with marked items) when none.
int StatementPeriod(int account, std::int32_t lastDate);

// The two lines printed after the reconciliation report when the file
// gives a closing balance.
std::vector<std::string> ClosingBalanceLines(std::int32_t fileBalance, std::int64_t reportBalance);

}  // namespace cashbook::stmtimport
