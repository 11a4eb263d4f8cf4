// The financial years a company has closed and whose books are still
// kept.  Each year end copies the company's files into a backup before its
// first change (common/year_end_guard.h), so the control record saved in a
// finished backup holds the start of the year that year end closed.  A
// date of such a year is refused by the books with a message that names
// the year and says where it can still be read; the wording is kept here,
// in one place.  The reading programs read a closed year where its backup
// keeps it, only reading (PrepareYearState in common/menu_state.h): from
// the main menu's Closed years and with --year on the command line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/company_details.h"

namespace cashbook {

struct ClosedYear {
  CompanyDetails start;      // yearStartYear and yearStartMonth of the closed year
  std::string backupFolder;  // the backup that holds its books, e.g. "BACKUP/DEMO-20260412-093000"
};

// The closed years of company `companyCode` found in the installation's
// BACKUP/ folder (run in the installation folder), latest year first:
// the finished backups of the company whose saved year start lies before
// `current` (a backup of the current year itself is one of a year end that
// was undone).  The latest backup of a year counts.
std::vector<ClosedYear> FindClosedYears(const std::string& companyCode, const CompanyDetails& current);

// The name of a financial year: "2025-26", or "2025" for a year from
// January to December.
std::string FinancialYearName(int startYear, int startMonth);
// The first month of a year as the command line takes it: "2025-04".
std::string FinancialYearOption(int startYear, int startMonth);

// Whether the SharedState reads the books of a closed year (kept in its
// backup, only read: common/menu_state.h PrepareYearState).
bool ReadingClosedYear();
// "CLOSED YEAR 2025-26", the words every screen heading adds while a
// closed year is read; "" for the current books.
std::string ClosedYearTitle();
// The message-line text of what a closed year refuses (a change of any
// kind): its books are only read.
inline constexpr const char* kClosedYearReadOnly = "A closed year is only read: nothing in it changes";

// Whether `program` started with `functionCode` only reads the books, so
// that it may read a closed year: the integrity check (which repairs
// nothing there), the VAT report, the nominal history, the nominal report
// and the VAT return.  The programs that write (the entry form, the year
// end, nominal and VAT rate maintenance, reconciliation, statement
// import, company details) are not offered a closed year.
bool ProgramReadsClosedYear(const std::string& program, const std::string& functionCode);

// The first month of a year as --year gives it ("2025-04"): false unless
// it is YYYY-MM with a month from 1 to 12 and a year from 1950 to 2049.
bool ParseFinancialYearOption(const std::string& text, int& startYear, int& startMonth);

// The years of a company that --year can name, for a message: the current
// one and the closed ones, e.g. "2026-04 (2026-27, the current year),
// 2025-04 (2025-26, closed)".
std::string YearsThatExist(const CompanyDetails& current, const std::vector<ClosedYear>& closed);

// Every company's closed years in the installation (run in its folder),
// by the backup folder that holds each: what --list-backups marks.
std::map<std::string, CompanyDetails> ClosedYearsByBackup();

// Whether the page file `pageFileName` holds an entry of the current year
// (a page with a receipt or a payment).  Only while it holds none may the
// start of the year be corrected: the pages are the months from that
// start.  A file that cannot be read counts as holding entries; a missing
// one as holding none.
bool PageFileHasEntries(const std::string& pageFileName);

// Why `start` cannot be the corrected start of the current year, or "":
// the year must lie after every closed year (`closed`, latest first), so
// that no date can be in two years.
std::string YearStartRefusal(const CompanyDetails& start, const std::vector<ClosedYear>& closed);

// The refusal of a date (YYMMDD) of a closed year.  `onScreen` gives the
// shorter text that fits the message line, which points to the main menu
// only; the longer one also gives the command-line form.
std::string ClosedYearRefusal(std::int32_t date, const ClosedYear& year, bool onScreen);

}  // namespace cashbook
