// Reports and checks for batch runs, without a screen or a key: the
// integrity check that only reports (--check) and every report that needs
// no dialogue (--report NAME), written to a file or to standard output as
// plain text, CSV, PDF or JSON.
//
// Each command prepares the SharedState for the company as the main menu
// would, runs the report's own code through a print run whose printer is a
// file of this process, and turns what was printed into the format asked
// for.  Nothing in the company's files is changed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "platform/status.h"

namespace cashbook {

// Exit statuses of the batch commands (platform/exit_status.h).
constexpr int kExitFindings = platform::kExitFindings;     // --check found errors; a report had nothing to show
constexpr int kExitFiledBefore = platform::kExitDataError; // --mark-filed of a period key filed before

struct ReportRequest {
  std::string name;             // vat, vat-return, nominal, history, unpresented, journal
  std::string format = "text";  // text, csv, pdf or json
  std::string output;           // file to write; empty or "-" = standard output
  int company = 0;              // 1 = the first company of the installation
  // Report options as typed; empty when not given.
  std::string selection;  // vat, vat-return: 1 to 13 (default: the company's current one)
  std::string periodKey;  // vat-return: HMRC's period key
  // vat-return with a period key: once the report is written, the period
  // is marked filed (common/vat_filed.h); a key filed before is refused.
  bool markFiled = false;
  std::string code;       // history: account code or pattern with "?"
  std::string date;       // history: [=<>]DDMMYY
  std::string pages;      // history: all, current or FIRST-LAST (default: the stored settings)
  std::string account;    // unpresented: bank account 1 to 5
  std::string payee;      // find: part of the payee or source
  std::string amount;     // find: the gross of an entry or split line, in pounds
  std::string reference;  // find: part of the reference
  // itsa: the tax year ("2026-27"), the quarter ("1" to "4") and whether
  // the business keeps calendar quarters.
  std::string taxYear;
  std::string quarter;
  bool calendarQuarters = false;
  // The financial year by its first month ("2025-04"); empty = the
  // current year.  A closed year is read from its backup (read only).
  std::string year;
  bool operator==(const ReportRequest&) const = default;
};

// The codes of OpenCompany's errors.  kNoCompany also stands for a year
// the company does not have.
inline constexpr int kNoCompany = 1;
inline constexpr int kCompanyFilesMissing = 2;
inline constexpr int kDamagedBackup = 3;

// The SharedState and the program state for one company, as a program the
// main menu started would have them, with no key to read: anything that
// waits for a key ends the run.  The batch commands only read: the data
// files are opened for reading only, and a company whose files are not
// all there is not opened at all (opening would create them): an error
// with code kCompanyFilesMissing, and `faults` says which.  With `year`,
// the financial year that starts in that month: a closed year's books are
// read in their backup.
Status OpenCompany(int company, const std::string& functionCode, const std::string& year,
                   std::vector<std::string>& faults, std::ostream& err);

// Checks the request: a known report and format, the options that report
// takes and their values.  An error with a message for the user.
Status ValidateReportRequest(const ReportRequest& request);

// Runs the report in the installation of the current directory.  Returns
// 0 when it was written, kExitFindings when there was nothing to report
// (the reason on `err`), 64 for a bad request (also a year the company
// does not have), 2 when it could not be produced (also a closed year
// whose backup is damaged), 73 when the output file is refused (it would
// land on the installation's own files: platform/output_target.h) and
// nothing was written.  With markFiled the company is locked as the VAT
// programs lock it (4 when another copy holds it) and a period key filed
// before is refused with when it was (kExitFiledBefore, nothing written).
int RunReportCommand(const ReportRequest& request, std::ostream& out, std::ostream& err);

// The integrity check of one company (company > 0) or of every company
// (company 0), answering no to every repair: prints what it finds for each
// company on `out` and returns 0 when all are clean, kExitFindings when any
// error was found, 64 when the company does not exist.  With `year` (one
// company only) the check runs on that financial year: a closed year is
// checked in its backup; 64 for a year the company does not have, 2 when
// the backup of the closed year is damaged.
int RunCheckCommand(int company, std::ostream& out, std::ostream& err, const std::string& year = "");

}  // namespace cashbook
