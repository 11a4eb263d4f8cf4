// Bank statement matching: the statement lines typed by the bookkeeper,
// the forward and reverse searches that look for each line among the
// cashbook entries of one bank account, and the anomaly schedule that
// lists the lines without a match or whose amount differs.
//
// A search visits the account's unpresented-items record (page record
// -account) first and then the account's pages, walking the chain of the
// line's type.  Receipts paid in together form a banking group ("B" first
// member, "E" last); a group is one candidate whose amount is the sum of
// its members (at most kGroupAmountCap) and whose reference is the "E"
// member's, or the "B" member's when the "E" member has none.  An exact
// match not yet presented is marked "X" at once (on the entry, or on the
// group's "B" member) and ends the search for that line.
//
// Damaged files never stop or hang a search: a page link outside the page
// file ends the page walk, every walk is bounded (pages by the page record
// limit, entries by the page's tally), and an entry link outside the
// transaction file ends its chain.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace cashbook::reconcile {

constexpr int kStatementSlots = 28;
// A banking group's amount when its members add up to more.
constexpr std::int32_t kGroupAmountCap = 999999999;

// One line of the bank statement.  An empty slot has type ' '.
struct StatementLine {
  char type = ' ';          // 'R' receipt, 'P' payment, ' ' empty
  std::string reference;    // as typed, at most 9 characters
  std::int32_t amount = 0;  // pence
};

bool IsStatementLineUsed(const StatementLine& line);

// How the search for one statement line ended.
enum SearchState {
  kNotFound = 0,
  kMatched = -1,          // marked "X"
  kAlreadyPresented = 1,  // reference and amount agree, item presented before
  kAmountDiffers = 2,     // reference found with another amount
  // Statement import only: a line left with entries it may be.
  kNotCertainLine = 3,    // several entries could be it, or one whose text disagrees
  kPossibleLine = 4,      // an entry may be it (another date, a few pence, a sum)
};

struct SearchResult {
  int state = kNotFound;
  // The amount of the last candidate whose reference agreed but whose
  // amount did not.
  std::int32_t cashbookAmount = 0;
  // The page record the search ended at: the page of the match, the
  // period page where a forward search stopped, or 0 when the search ran
  // past the end of the pages.
  int endPageRecord = 0;
  // The transaction record marked "X" (the "B" member of a group).
  int markedRecord = 0;
};

// The anomalies of one batch.  The totals are kept in 64 bits: 28 lines of
// the largest amount overflow a 32-bit sum.
struct AnomalyTotals {
  int count = 0;
  std::int64_t cashbookReceipts = 0;
  std::int64_t cashbookPayments = 0;
  std::int64_t statementReceipts = 0;
  std::int64_t statementPayments = 0;
};

// The working state of one reconciliation.
struct ReconciliationState {
  // Slot s (1 to 28) is lines[s]; lines[0] is not used.
  std::array<StatementLine, kStatementSlots + 1> lines{};
  int currentSlot = 1;
  int highestSlot = 1;
  // The reference offered next for an empty slot, per type.
  std::string nextReceiptReference;
  std::string nextPaymentReference;
  int account = 1;       // bank account 1 to 5
  int period = 0;        // page number to reconcile to; 0 = none given
  char direction = 'R';  // 'F' forward, 'R' reverse
  AnomalyTotals anomalies;
};

// The searches for one statement line on the company's open data files.
SearchResult SearchForward(int account, int period, const StatementLine& line);
SearchResult SearchReverse(int account, int period, const StatementLine& line);

// The page record the reverse search starts from: the page of `period`
// when the account has that page, otherwise the account's last page; 0
// when the account has no pages.
int ReverseStartPage(int account, int period);

// The searches of a whole batch: statement lines 1 to the highest slot,
// empty slots skipped; each anomaly is counted and printed with PrintLine.
void ForwardSearch(ReconciliationState& state);
void ReverseSearch(ReconciliationState& state);

// The anomaly schedule line for a search result ("" for a match or an item
// presented before), and the counting of the anomaly into the totals.
std::string AnomalyLineText(const StatementLine& line, const SearchResult& result);
void CountAnomaly(const StatementLine& line, const SearchResult& result, AnomalyTotals& totals);
// The three lines under a schedule of more than one anomaly.
std::vector<std::string> AnomalyTotalLines(const AnomalyTotals& totals);

// The heading lines of the anomaly schedule for a bank account, from the
// company record and heading texts of the SharedState.
std::vector<std::string> AnomalyHeadings(int account);

// Heading pieces every reconciliation report shares: the centred company
// name in capitals, the fourth heading text padded for the page number,
// and the centred account name followed by the report's title.
std::string CompanyHeading();
std::string DateHeading();
std::string AccountHeading(int account, const std::string& title);
// Puts heading lines into the print run (HeadingCount and Headings).
void SetPrintHeadings(const std::vector<std::string>& headings);

// A 64-bit sum of pence as the money format shows it: as MoneyText within
// the 32-bit range, through MoneyTextReal beyond it.
std::string TotalText(std::int64_t amount, int width);


// Record numbers that exist in the company's page and transaction files.
bool IsPageRecordNumber(int record);
bool IsTranRecordNumber(int record);
// The most pages a walk over one account's page links may visit: more
// than the page file holds means the links form a cycle.
int PageWalkBound();
// A banking group's sum as the group's amount: capped at kGroupAmountCap.
std::int32_t GroupAmount(double sum);
bool IsPresented(char status);
// Reads an entry of a chain.  False, with a blank entry, when the record
// lies outside the transaction file or could not be read (a blank record):
// the chain ends there.
bool ReadChainEntry(int record, TranRecord& entry);

}  // namespace cashbook::reconcile
