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
//      (days either side of the line's date).  Among several, the one
//      whose reference equals the line's reference; failing that the one
//      on the line's own date, when its text does not disagree with the
//      line's; failing that the one whose text agrees best with the
//      line's (see below), among those of the line's date first, is the
//      match when it is the only one so chosen; otherwise the line is not
//      certain (weekly wages of one amount: each week's line takes that
//      week's entry; two people paid one amount on one day: the name
//      chooses).  A single item whose text disagrees with the line's is
//      not certain, never matched (a bank's OVERDRAFT INTEREST is not the
//      Post Office entry of the same amount the day before).
//   3. Reference: with no item of amount A in the window, an item with the
//      line's reference and amount A at any date is the match (as typed
//      reconciliation matches); with the reference but another amount the
//      line's amount differs.
//   4. Presented before: an item already presented or matched ("X", "Y",
//      "M") that rules 1 to 3 would have taken: the line is neither marked
//      nor reported.  An item the statement log says another statement
//      line presented is left out: that line was this item, so this line
//      is a new one (a weekly 35.00 of which only last week's is in the
//      books).
//   5. Possible match: a line still not found after the rounds below is
//      offered an item that may be it, never marked unasked:
//      a. the day's lines of one side, not found, two or more of them (at
//         most kMaxSummedLines a day) whose sum is a banking group's amount
//         within the window (a paying-in slip the bank shows as counter
//         credits); lines whose amount differs from a banking group of
//         their reference (rule 3: the counter credits carry the slip's
//         paying-in reference) are tried with them, and become possible
//         matches of the slip when they sum to it;
//      b. an item of amount A outside the window whose text agrees with
//         the line's, nearest date first;
//      c. an item within the window whose amount is within
//         kNearAmountPence of A and whose text does not disagree, the
//         nearest amount first.
//      A day that holds more than kMaxSummedLines such lines of a side is
//      not tried in sums.
//   6. Otherwise the line is not found in the books.
//
// Texts agree when the line's reference is the item's, when the item's
// payee (letters and digits, three or more) stands in the description, or
// when the two share a word of three or more characters that is not one
// of the words banks put before every payee ("CARD", "PAYMENT", "LTD" ...).
// They disagree when each side has such a word and nothing agrees; with no
// word on one side nothing is known either way.
//
// The statement log (common/statement_import.h) gives the lines imported
// before, the items other statement lines presented, and the items the
// bookkeeper rejected for a line: a rejected item is never proposed for
// that line again, by any rule.
//
// A negative entry stands for money moving the other way: a negative
// receipt (a refund to a customer) is an item paid out of its amount, a
// negative payment (a refund from a supplier) an item paid in.
//
// An item is never matched to two lines: when two lines would take the
// same item, the only one of them dated on the item's date takes it, and
// otherwise neither is certain.  Matches are taken in rounds, so a line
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
#include "services/dates.h"

namespace cashbook {

constexpr int kDefaultDateWindowDays = 7;
// How far apart the amounts of a possible match may be (rule 5c).
constexpr std::int32_t kNearAmountPence = 5;
// The most lines of one day and side whose sums are tried against the
// banking groups (rule 5a): every choice of them is tried.
constexpr int kMaxSummedLines = 12;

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
  kPossibleMatch,    // not found by rules 1 to 3, but `item` may be it (rule 5)
};

struct LineMatch {
  MatchKind kind = MatchKind::kNotFound;
  int item = -1;                // index into the items
  // kNotCertain: indexes into the items, nearest date first; kPossibleMatch:
  // the items that may be it, `item` first.
  std::vector<int> candidates;
  // kPossibleMatch by a sum (rule 5a): the other lines (indexes) whose sum
  // with this one is the banking group `item`.
  std::vector<int> together;
  const char* rule = "";        // what matched: "cheque", "amount and date", "reference" ...
};

// What the statement log knows for one matching.
struct MatchHistory {
  std::vector<bool> alreadyImported;       // per line: imported before, only reported
  std::vector<std::vector<int>> rejected;  // per line: items the bookkeeper rejected for it
  std::vector<bool> presentedByOtherLine;  // per item: presented by another statement line
};

// Matches every line; `alreadyImported[i]` set means line i was imported
// before and is only reported.
std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const std::vector<bool>& alreadyImported, int dateWindowDays);
std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const MatchHistory& history, int dateWindowDays);

// How the texts of a line and an item compare (see the rules above).
enum class TextAgreement { kAgrees, kDisagrees, kUnknown };
TextAgreement CompareTexts(const BankStatementLine& line, const BookItem& item);

// Marks an item "X" in the transaction file, on the entry or on the
// group's "B" member, after reading it again: false (and nothing written)
// when it is no longer unpresented or no longer the record it was.
bool MarkMatchedItem(const BookItem& item);
// Whether MarkMatchedItem would mark the item now (nothing is written).
bool CanMarkItem(const BookItem& item);


}  // namespace cashbook
