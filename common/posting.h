// The posting library: builds a company's cashbook the way the posting
// program leaves it, in memory, and writes the company's files at the end.
// Used by the demo installation builder and by test fixtures.
//
// Typical use:
//
//   CompanyBook book;
//   StartCompanyBook(book, "DEMO", "Demo Trading Ltd");
//   SetAccount(book, 1, "Current Account", 150000);       // account 1 = bank 1
//   SetNominal(book, 1, "SAL", "TI", "Sales", 1);
//   SetVatRate(book, 1, "S", 1750, "Standard");
//   int page = OpenNewPage(book);                         // page 1, all ten accounts
//   Posting sale;                                         // a receipt on account 1
//   sale.account = 1; sale.chain = 'R'; sale.date = 940412;
//   sale.payee = "J. Smith"; sale.gross = 11750; sale.vat = 1750;
//   sale.reference = "000123"; sale.vatCode = 1; sale.nominalAccount = 1;
//   int record = PostEntry(book, page, sale);             // 0 when refused
//   SetPresentation(book, record, 'Y');
//   PostSplit(book, page, headPosting, {{1, 5875, 875, 1}, {2, 2000, 0, 2}});
//   PostBankingGroup(book, page, {receipt1, receipt2, receipt3});
//   AddUnpresentedItem(book, 1, lastYearsCheque);         // UP record 1
//   std::string error;
//   WriteInstallation(home.path(), {book}, error);        // CONTROL + DATA/...
//
// A test then makes the installation its current directory (the test
// harness's TempInstallation does) and fills the SharedState as the menu
// would (PrepareSharedState, or PrepareCompany in the tests) before it
// runs a program; ReadCompanyBook reads the files back to check them.
//
// Every posting keeps the invariants the function programs rely on: entry
// identities, chains linked both ways, page tallies, totals, VAT, earliest
// and latest dates, closing balance = opening + receipts - payments,
// opening balance = previous page's closing balance (page 1: the account's
// opening balance), nominal totals = sums over the entries analysed to them
// (split heads through their analysis lines; carried items not at all), and
// the next-free page and transaction numbers of the company record.
// VerifyCompanyBook checks all of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/shared_state.h"  // table sizes
#include "platform/status.h"

namespace cashbook {

constexpr int kMaxTransactionRecords = 32767;  // 16-bit record numbers
constexpr int kMaxPageRecords = 32767;
constexpr int kVatSelectionCount = 13;
constexpr int kAnalysisBlock = 6;  // analysis lines reserved per split entry

struct CompanyBook {
  std::string companyCode;                 // 4 characters
  CompanyRecord company{};
  std::vector<PageRecord> pages;           // pages[n] = page record n; [0] unused
  std::vector<TranRecord> trans;           // trans[n] = transaction record n; [0] unused
  std::array<PageRecord, kBankAccountCount + 1> unpresented{};  // [a] = UP record a
  bool writeUnpresentedFile = false;       // set by AddUnpresentedItem
  std::array<NominalRecord, kNominalCount + 1> nominals{};      // [0] unused
  std::array<VatRateRecord, kVatCodeCount + 1> vatRates{};      // [0] unused
  std::array<VatControlRecord, kVatSelectionCount + 1> vatSelections{};  // [0] unused
  bool writeVatControlFile = false;        // set by SetVatSelection
  int pageCount = 0;                       // pages opened in every account
};

// One receipt or payment to post.
struct Posting {
  int account = 1;          // 1 to 10
  char chain = 'R';         // 'R' receipt, 'P' payment
  std::int32_t date = 0;    // YYMMDD
  std::string payee{};      // payee or source, 20 characters
  std::int32_t gross = 0;   // pence, VAT included
  std::int32_t vat = 0;
  std::string reference{};  // 9 characters
  int vatCode = 1;
  int nominalAccount = 1;   // 1 to 500 (ignored for split heads)
  std::string comment{};    // 30 characters
  char presentation = ' ';  // ' ', 'X', 'Y', 'M'
};

// One analysis line of a split entry.
struct AnalysisLine {
  int nominalAccount = 1;
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  int vatCode = 1;
  std::string comment{};
};

// Analysis line `index` (0-based) of the block of a split head, stored as
// record `number`: the head's identity, date, payee and reference with the
// line's nominal account, amounts and comment, linked to its neighbours
// among the `used` lines.  A line beyond those used (`line` null) is blank
// with no links.
TranRecord AnalysisRecord(const TranRecord& head, const AnalysisLine* line, int number, int index, int used);

// A new company: name, code (also stored at offset 345 of the company
// record), blank accounts, no nominal accounts, no VAT rates, next-free
// page and transaction numbers 1, VAT report selection 1.
void StartCompanyBook(CompanyBook& book, const std::string& companyCode, const std::string& companyName);

// Names an account (1 to 10) and sets its opening balance; the opening and
// closing balances of its pages follow.  Nominal search flag 'Y', range 'A'.
void SetAccount(CompanyBook& book, int account, const std::string& name, std::int32_t openingBalance);

// Creates nominal account `number` (1 to 500) with zero totals; the
// print-if-zero flag 'N', the fixed-account flag as given.  Returns false
// for a number out of range.
bool SetNominal(CompanyBook& book, int number, const std::string& code, const std::string& group,
                const std::string& name, int vatCode, char fixedAccount = 'N');

// Sets VAT code `code` (1 to 10): short code, rate in hundredths of a
// percent, name.
bool SetVatRate(CompanyBook& book, int code, const std::string& shortCode, int rate, const std::string& name);

// Stores VAT report selection n (1 to 13); the VAT control file is written.
bool SetVatSelection(CompanyBook& book, int selection, int startPage, int finishPage);

// VAT included in a gross amount at a rate in hundredths of a percent,
// rounded to the nearest penny.
std::int32_t VatInGross(std::int32_t gross, int rate);

// Opens the next page number in all ten accounts together: page p of
// account a is record 10 * (p - 1) + a, linked to the account's previous
// page, opening balance = that page's closing balance.  Returns the page
// number, or 0 when the page file would exceed its record limit.
int OpenNewPage(CompanyBook& book);

// Posts an entry at the end of the chain of `page` of the posting's
// account.  Returns its transaction record number, or 0 when refused (page
// not open, account, chain, nominal account or VAT code out of range,
// transaction file full).
int PostEntry(CompanyBook& book, int page, const Posting& posting);

// Posts a split entry: the head (nominal account -1, gross and VAT the
// sums of the lines) on the chain and six consecutive analysis records
// after it, the first `lines.size()` (1 to 6) linked by their next links,
// the rest blank with zero amounts and nominal account 0.  Returns the
// head's record number or 0 when refused.
int PostSplit(CompanyBook& book, int page, const Posting& head, const std::vector<AnalysisLine>& lines);

// Posts a banking group: two or more receipts of one bank account that
// follow one another on the receipt chain, the first marked 'B', the last
// 'E'.  The group's presentation status is the first member's.  Returns the
// 'B' member's record number or 0 when refused.
int PostBankingGroup(CompanyBook& book, int page, const std::vector<Posting>& members);

// Sets the presentation status of an entry (' ', 'X', 'Y', 'M'); for a 'B'
// member it is set on every member of the group, as a presented group is
// recorded.  Returns false for a record out of range.
bool SetPresentation(CompanyBook& book, int record, char status);

// Adds an item carried forward unpresented from last year to UP record
// `bankAccount` (1 to 5): page number -1, on the receipt or payment chain
// of that record, counted in its tally, totals and dates.  Carried items do
// not count in the nominal totals.  Returns the record number or 0.
int AddUnpresentedItem(CompanyBook& book, int bankAccount, const Posting& posting);

// Number of transaction records used so far.
int TransactionCount(const CompanyBook& book);

// Writes the company's files into `dataDirectoryPath` (a folder; the file
// names are stem + company code): TRAN, PAGE, NOMINAL (500 records),
// VATRATE (10 records), and UP and VATCONT when the book has them.
Status WriteCompanyFiles(const std::string& dataDirectoryPath, const CompanyBook& book);

// Writes the control file: header (next free record = 2 + companies), then
// one company record per book in order, records 2 onward.
Status WriteControlFile(const std::string& path, const std::vector<CompanyRecord>& companies);

// Writes a whole installation: dir/CONTROL and dir/DATA/<STEM><CODE>.
Status WriteInstallation(const std::string& dir, const std::vector<CompanyBook>& books);

// Reads a company back from an installation written as above (the company
// record is found by the code at offset 345).  `companyRecordNumber`
// receives its control record number.
Status ReadCompanyBook(const std::string& dir, const std::string& companyCode, CompanyBook& book,
                       int& companyRecordNumber);
// The same from a year-end backup folder (common/year_end_guard.h): its
// data files and the company record saved in its CONTROL.REC.
Status ReadBackupBook(const std::string& folder, const std::string& companyCode, CompanyBook& book);

// Every invariant that posting keeps; one line per fault found, empty when
// the book is sound.
std::vector<std::string> VerifyCompanyBook(const CompanyBook& book);

}  // namespace cashbook
