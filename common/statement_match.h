// Matching the lines of a bank statement file to the cashbook entries of
// one bank account, for statement import.
//
// The candidates are the account's items not yet presented (status blank),
// on this year's pages and among those carried from last year in the
// unpresented-items record.  A banking group is one item whose amount is
// the sum of its members and whose reference is that of its "E" member, or
// of its "B" member when the "E" member has none; its status is the "B"
// member's.  Rules, in this order, for a line of amount A paid in
// (receipts) or paid out (payments):
//
//   1. A cheque (a payment with a cheque number): the payments whose
//      reference is that number (leading zeros aside).  One of amount A is
//      the match; several are not certain; when the number is found only
//      with other amounts the line's amount differs.  A number the books do
//      not know goes on to rule 2.
//   2. Amount and date: the items of amount A dated within the date window
//      (days either side of the line's date).  One is the match; among
//      several, the one whose reference equals the line's reference, or
//      else whose payee appears in the line's description, is the match
//      when it is the only one; otherwise the line is not certain.
//   3. Reference: with no item of amount A in the window, an item with the
//      line's reference and amount A at any date is the match (as typed
//      reconciliation matches); with the reference but another amount the
//      line's amount differs.
//   4. Presented before: an item already presented or matched ("X", "Y",
//      "M") that rules 1 to 3 would have taken: the line is neither marked
//      nor reported.
//   5. Otherwise the line is not found in the books.
//
// A negative entry stands for money moving the other way: a negative
// receipt (a refund to a customer) is an item paid out of its amount, a
// negative payment (a refund from a supplier) an item paid in.
//
// An item is never matched to two lines: when two lines would take the
// same item, neither is certain.  Matches are taken in rounds, so a line
// left with one candidate once the others are taken is certain in the next
// round.  Nothing here writes: MarkMatchedItem marks an item "X" as typed
// reconciliation does.
//
// The items are kept in indexes by amount, cheque number and reference,
// sorted arrays whose buckets are sorted by date, so a statement of n
// lines against m items takes about (n + m) log m steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/statement_file.h"

namespace cashbook {

constexpr int kDefaultDateWindowDays = 7;

// An item of the books a statement line may be.
struct BookItem {
  int record = 0;          // the transaction record holding the status ("B" member of a group)
  int lastRecord = 0;      // the group's "E" member; the record itself otherwise
  int pageRecord = 0;      // the page record, or -account for a carried item
  int pageNumber = 0;      // page number within the account; 0 for a carried item
  char chain = 'R';        // 'R' receipt, 'P' payment
  std::int32_t date = 0;   // YYMMDD; a group: its last member's date
  std::int32_t amount = 0; // gross pence; a group: its members' sum
  std::string reference;   // trimmed
  std::string payee;       // trimmed
  char presentation = ' '; // ' ' unpresented, 'X', 'Y', 'M'
  bool group = false;
  bool negative = false;   // a negative entry, taken as the other side (amount > 0)
};

bool IsUnpresented(const BookItem& item);

// Reads the items of bank account `account` (1 to 5) from the company's
// open data files: the unpresented-items record first, then the pages in
// order, receipts before payments.  Damaged links end a walk as the
// reconciliation's searches do.
std::vector<BookItem> ReadBookItems(int account);

enum class MatchKind {
  kMatched,          // certain; `item` is the match
  kAmountDiffers,    // `item` has the cheque number or reference but another amount
  kNotCertain,       // `candidates` could each be it
  kNotFound,
  kPresentedBefore,  // an item already presented is this line
  kAlreadyImported,  // remembered from an earlier import
};

struct LineMatch {
  MatchKind kind = MatchKind::kNotFound;
  int item = -1;                // index into the items
  std::vector<int> candidates;  // kNotCertain: indexes into the items, nearest date first
  const char* rule = "";        // what matched: "cheque", "amount and date", "reference" ...
};

// Matches every line; `alreadyImported[i]` set means line i was imported
// before and is only reported.
std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const std::vector<bool>& alreadyImported, int dateWindowDays);

// Marks an item "X" in the transaction file, on the entry or on the
// group's "B" member, after reading it again: false (and nothing written)
// when it is no longer unpresented or no longer the record it was.
bool MarkMatchedItem(const BookItem& item);

// Days since a fixed day for a YYMMDD date (years 1950 to 2049).
int DayNumber(std::int32_t date);

}  // namespace cashbook
