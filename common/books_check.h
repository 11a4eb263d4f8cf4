// The read-only check of a company's books that every program which writes
// them runs first.  Posting, correcting, removing, marking, opening an
// account, closing the year: each builds on the page chains, the entry
// chains and the record counters as they stand, and on chains it cannot
// walk it would write over entries it never saw (a next-page link set to 0
// makes the next posting open pages over the pages beyond it).  So a
// writer walks what it will touch first and, on any fault, writes nothing
// and says which fault, in the integrity check's words, and that the
// integrity check must run first.
//
// One walk over the SharedState's company, with its data files open, the
// same for every writer:
//   - the record counters: the company record's next free page and
//     transaction numbers against the records the page and transaction
//     files hold;
//   - the page chain of every account: page record a, then the next-page
//     links; page p must stand in record 10 * (p - 1) + a with its own
//     page number, account kind and digit; a link out of the file, back to
//     a page already walked, or to any other record is a fault, and so is
//     a link of 0 before the last page the page file holds for the
//     account, unless every page after it holds nothing (an opening that
//     was interrupted before it linked its new pages, which the next
//     opening makes again);
//   - the receipt and payment chains of every page: each entry's identity
//     (page, chain, account kind and digit), the first entry's previous
//     link, the last marker and the tally; a next link out of the file or
//     back into the chain is a fault.  Every walk ends: a record met again
//     or a link outside the file stops it.
// The year end, which carries the books into a new year, takes the whole
// check instead (kEverything): also the unpresented items brought forward,
// every page's totals and VAT, its dates and its closing balance (the
// opening balance carried from the account's opening balance page by
// page), and the total and VAT of every nominal account against the
// entries analysed to it, split entries through their analysis lines.
//
// Nothing is ever written, and no file is made (a missing unpresented-items
// file is not looked for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/status.h"

namespace cashbook {

// Error number of the Status of a write refused on damaged books.
constexpr int kDamagedBooksError = 5;

// Ends the message of every such refusal.
inline constexpr const char* kRunTheCheckFirst = " - run the integrity check first";

// What one finding says.  The integrity check reports the same faults in
// the same words.
namespace books_fault {
inline constexpr const char* kFirstReceiptMarker = "ERROR: FIRST RECEIPT MARKER NOT FLAGGED";
inline constexpr const char* kLastReceiptMarker = "ERROR: LAST RECEIPT MARKER NOT FLAGGED";
inline constexpr const char* kReceiptTally = "ERROR: INCORRECT RECEIPT TALLY";
inline constexpr const char* kReceiptsTotal = "ERROR: RECEIPTS TOTAL HAS ERROR OF \x9C ";
inline constexpr const char* kReceiptsVat = "ERROR: RECEIPTS VAT HAS ERROR OF \x9C ";
inline constexpr const char* kFirstPaymentMarker = "ERROR: FIRST PAYMENT MARKER NOT FLAGGED";
inline constexpr const char* kLastPaymentMarker = "ERROR: LAST PAYMENT MARKER NOT FLAGGED";
inline constexpr const char* kPaymentTally = "ERROR: INCORRECT PAYMENT TALLY";
inline constexpr const char* kPaymentsTotal = "ERROR: PAYMENTS TOTAL HAS ERROR OF \x9C ";
inline constexpr const char* kPaymentsVat = "ERROR: PAYMENTS VAT HAS ERROR OF \x9C ";
inline constexpr const char* kEntryIdentity = "ERROR: INVALID I.D. ON TRANSACTION";
inline constexpr const char* kInvalidNominal = "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION";
inline constexpr const char* kPageLinkOutOfRange = "ERROR: NEXT PAGE LINK OUT OF RANGE";
inline constexpr const char* kPageLinkLoops = "ERROR: NEXT PAGE LINK LEADS BACK";
inline constexpr const char* kNextFreePage = "ERROR: INCORRECT NEXT FREE PAGE RECORD";
inline constexpr const char* kNextFreeTransaction = "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD";
inline constexpr const char* kPageFieldsOutOfDate = "PAGE DATES OR CLOSING BALANCE OUT OF DATE";
inline constexpr const char* kNominalTotal = "ERROR: NOMINAL TOTAL HAS ERROR OF \x9C ";
inline constexpr const char* kNominalVat = "ERROR: NOMINAL VAT HAS ERROR OF \x9C ";
// Faults the walk finds that have no words in the integrity check yet.
// A next-page link to a record that is not where the next page stands.
inline constexpr const char* kPageLinkElsewhere = "ERROR: NEXT PAGE LINK LEADS TO ANOTHER PAGE";
// A page record whose page number, account kind or digit is not the
// page's own.
inline constexpr const char* kPageIdentity = "ERROR: INVALID I.D. ON PAGE";
// A record of the walk could not be read (a file error, ignored).
inline constexpr const char* kUnreadable = "ERROR: RECORD COULD NOT BE READ";
// Found by the whole check only (the year end).
inline constexpr const char* kPreviousPageLink = "ERROR: INCORRECT PREVIOUS PAGE LINK";
inline constexpr const char* kOpeningBalance = "ERROR: OPENING BALANCE HAS ERROR OF \x9C ";
inline constexpr const char* kSplitLinkBroken = "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN";
inline constexpr const char* kSplitLinesDoNotAddUp = "ERROR: SPLIT ENTRY LINES DO NOT ADD UP TO THE ENTRY";
}  // namespace books_fault

// "ERROR: PAGE CHAIN CUT: PAGES 6 TO 12 NOT LINKED" for a 0 next-page link
// on page `lastLinked` of an account whose page file holds `pagesHeld`.
std::string PageChainCutText(int lastLinked, int pagesHeld);

// `prefix` (ending in the pound sign and a blank) and the absolute
// difference of `stored` and `computed` in the 10-character money format
// with its leading blanks removed: "ERROR: RECEIPTS TOTAL HAS ERROR OF £ 100.00".
std::string MoneyFaultText(const std::string& prefix, std::int32_t stored, std::int32_t computed);

enum class BooksCheckDepth {
  kStructure,   // what every writer builds on
  kEverything,  // the whole check, for the year end
};

struct BooksFinding {
  // "COMPANY RECORD", "BANK ACCOUNT 1 PAGE 5", "CASH ACCOUNT 2 PAGE 3
  // TRANSACTION 17", "BANK ACCOUNT 1 UNPRESENTED ITEMS", "NOMINAL 001 SAL".
  std::string where;
  std::string message;
  std::string Text() const { return where + ": " + message; }
};

// The walk described above over the company of the SharedState, whose
// data files are open.  At most `most` findings are kept.  The nominal
// totals are compared only when the chains could be walked whole.
std::vector<BooksFinding> FindBooksFaults(BooksCheckDepth depth, std::size_t most = 100);

// The first fault of FindBooksFaults as a Status with kDamagedBooksError:
// "BANK ACCOUNT 1 PAGE 5: ERROR: NEXT PAGE LINK LEADS BACK - run the
// integrity check first"; ok when there is none.
Status CheckBooksBeforeWriting();
Status CheckBooksBeforeYearEnd();

// The same check for a company of the installation in `home` that no
// program has open (the batch form of the company details): the company
// of control record `companyRecord` is prepared as the menu would prepare
// it, its files opened and closed again.  The SharedState is left holding
// that company.
Status CheckCompanyBooksBeforeWriting(const std::string& home, int companyRecord);

// Whether a page record holds nothing a new page may not replace: no
// entries, no totals, and either no identity at all or the identity of
// page `page` of `account` (a page an interrupted opening made).
bool HoldsNoPage(const PageRecord& record, int page, int account);

// Shows a refusal of CheckBooksBefore... on the message line, each part
// acknowledged with a key: the fault with where it is ("BANK ACCOUNT 1
// PAGE 5: ERROR: NEXT PAGE LINK LEADS BACK"), or, when the two do not fit
// on the line together, the fault and then "The fault is at ..."; last
// "Nothing was changed - run the integrity check first".
void ShowBooksRefusal(const Status& status);

}  // namespace cashbook
