// Company details kept in the company record's bytes that the function
// programs do not use (offsets 349 onward, CompanyRecord::unused349).  The
// function programs read and write those bytes as they stand, so the
// details survive every program; only company setup, the posting program
// and the demo builder give them meaning.
//
//   offset width type  field
//      349     2 int   yearStartYear: calendar year in which the financial
//                      year starts (e.g. 2025); 0 = not recorded
//      351     2 int   yearStartMonth: 1 to 12, the month of page 1
//      353     9 text  vatNumber: nine digits, blank = none
//      362     1 text  vatRegistered: 'Y' or 'N'; NUL = not recorded
//      363   149 -     free for later details (kept as they stand)
//
// The nominal accounts of transfers between the company's own bank and
// cash accounts, kept in two of the record's other free stretches:
//
//   offset width type  field
//       30     2 int   transferOutAccount: nominal account of the paying
//                      half of a transfer; 0 = the chart's TRO
//      336     2 int   transferInAccount: nominal account of the receiving
//                      half; 0 = the chart's TRI (byte 338 stays free)
//
// Page n of every account is the n-th month of the financial year: page 1
// is yearStartMonth of yearStartYear.
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"

namespace cashbook {

constexpr int kCompanyDetailsOffset = 349;
constexpr int kYearStartYearOffset = 349;
constexpr int kYearStartMonthOffset = 351;
constexpr int kVatNumberOffset = 353;
constexpr int kVatNumberWidth = 9;
constexpr int kVatRegisteredOffset = 362;

constexpr int kTransferOutOffset = 30;
constexpr int kTransferInOffset = 336;

struct CompanyDetails {
  int yearStartYear = 0;   // 0 = not recorded
  int yearStartMonth = 0;  // 1..12 when recorded
  std::string vatNumber;   // trimmed; empty = none
  bool vatRegistered = false;
  bool vatRegisteredRecorded = false;

  bool HasYearStart() const { return yearStartYear > 0 && yearStartMonth >= 1 && yearStartMonth <= 12; }
};

CompanyDetails GetCompanyDetails(const CompanyRecord& company);
// Writes the details into the record's free bytes; the other free bytes
// are left as they stand.
void SetCompanyDetails(CompanyRecord& company, const CompanyDetails& details);
// Writes only the start of the financial year (offsets 349 to 352); every
// other byte of the record stays as it is.
void SetYearStart(CompanyRecord& company, int year, int month);

// The transfer accounts as stored (0 = not chosen; any other value is
// taken only when it names a nominal account in use: see
// TransferOutAccount in common/books.h).
int StoredTransferOutAccount(const CompanyRecord& company);
int StoredTransferInAccount(const CompanyRecord& company);
// Writes only offsets 30-31 and 336-337.
void SetTransferAccounts(CompanyRecord& company, int outAccount, int inAccount);

// The page (1..12) whose period holds `date` (YYMMDD, as stored), or 0
// when the date lies outside the financial year.  Two-digit years are read
// as 1950..2049.
int PageOfDate(const CompanyDetails& details, std::int32_t date);
// The first and last date (YYMMDD) of page `page`'s month.
std::int32_t FirstDateOfPage(const CompanyDetails& details, int page);
std::int32_t LastDateOfPage(const CompanyDetails& details, int page);

}  // namespace cashbook
