// Income tax quarterly updates of a self-employed business, from the
// command line:
//
//   cashbook --company N --mtd-itsa-update --tax-year 2026-27 --quarter 1
//            [--calendar-quarters] --nino AA123456A --business-id XAIS12345678901
//            [--dry-run [--output FILE]]
//   cashbook --company N --mtd-businesses --nino AA123456A
//   cashbook --company N --report itsa --tax-year 2026-27 --quarter 1
//            [--calendar-quarters] [--format text|csv|pdf]
//
// The update is the cumulative period summary of the self-employment
// business API (version 5.0), made from the books (common/itsa_summary.h),
// checked against the API's request schema before anything is sent and
// sent as
//
//   PUT /individuals/business/self-employment/{nino}/{businessId}/cumulative/{taxYear}
//   Accept: application/vnd.hmrc.5.0+json
//
// --dry-run writes the body instead (to --output or standard output) and
// opens no connection.  A sent update is recorded in the text file
// "ITSASENT" + company code of the data directory, a line each:
//
//   YYYY-MM-DD TAXYEAR QUARTER START END BUSINESSID CORRELATIONID
//   2026-07-20 2026-27 1 2026-04-06 2026-07-05 XAIS12345678901 5f1c...
//
// (the quarter followed by "C" for calendar quarters, "-" for a reply
// without a correlation id).
// --mtd-businesses lists the businesses of a National Insurance number
// (GET /individuals/business/details/{nino}/list, version 1.0): type of
// business, business id and trading name, for --business-id.
//
// The report gives the same figures per category with the accounts
// behind each, allowable and disallowable, for the bookkeeper to check
// before sending.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/company_files.h"
#include "common/itsa_summary.h"
#include "common/mtd_connection.h"
#include "platform/status.h"

namespace cashbook {

struct ReportRequest;

namespace itsa {

// Exit statuses besides the package's own.
constexpr int kExitRefusedFigures = 65;  // the summary breaks the API's schema: nothing sent
constexpr int kExitNotSent = 69;         // the API could not be reached or refused the call

inline constexpr const char* kSentStem = kItsaSentStem;
inline constexpr const char* kSelfEmploymentAccept = "application/vnd.hmrc.5.0+json";
inline constexpr const char* kBusinessDetailsAccept = "application/vnd.hmrc.1.0+json";

enum class Command { kNone, kUpdate, kBusinesses };

// The options of the commands above as typed, checked by FinishOptions.
struct Options {
  Command command = Command::kNone;
  std::string taxYear;   // "2026-27"
  std::string quarter;   // "1" to "4"
  bool calendarQuarters = false;
  std::string nino;      // as typed; FinishOptions writes it in the API's form
  std::string businessId;
  bool dryRun = false;
  std::string output;    // --dry-run: the body's file ("" or "-": standard output)
  mtd::ConnectionOptions connection;  // --mtd-base-url, --mtd-auth-url; home and company filled by main
  bool operator==(const Options&) const = default;
};

// Takes argument argv[i], one of these commands' options (its value too,
// moving `i` on).  An error for a missing value, for the second of the two
// commands, and for an argument that is none of these options ("unknown
// argument ...").
Status ParseOption(int argc, char** argv, int& i, Options& options);

// After all arguments: checks the options against each other and the
// command, moves --output to the dry run when a command (not --report) is
// given, and gives --report itsa its tax year and quarter.  An error with
// a message for the user.
Status FinishOptions(Options& options, ReportRequest& report, int company);

// The period of the options (checked by FinishOptions).
Period PeriodOf(const std::string& taxYear, const std::string& quarter, bool calendarQuarters);

// How a command obtains its connection (mtd::OpenConnection, or a fake
// in the tests).
using ConnectionOpener = std::function<Status(std::unique_ptr<mtd::Connection>&)>;

// Runs --mtd-itsa-update or --mtd-businesses for company N of the
// installation of the current directory.  Returns the exit status; what
// went wrong on `err`.
int RunCommand(const Options& options, int company, std::ostream& out, std::ostream& err,
               const ConnectionOpener& open);

// The pieces, for the tests.

// The request body: periodDates, periodIncome, periodExpenses and
// periodDisallowableExpenses, amounts in pounds with two decimals.
std::string CumulativeSummaryBody(const PeriodSummary& summary);
// Checks a body against the request schema of the cumulative period
// summary: the objects and fields it allows and needs, dates YYYY-MM-DD
// with the start not after the end, every amount a number with at most
// two decimals within the field's range, consolidatedExpenses not beside
// the fifteen categories or disallowable expenses.  The first fault found.
Status ValidateCumulativeSummary(const std::string& body);
mtd::ApiCall CumulativeSummaryCall(const std::string& nino, const std::string& businessId,
                                   const std::string& taxYear, const std::string& body);
mtd::ApiCall BusinessListCall(const std::string& nino);

struct Business {
  std::string typeOfBusiness;
  std::string businessId;
  std::string tradingName;
};
// The businesses of the business details API's list reply.
Status ParseBusinessList(const std::string& body, std::vector<Business>& businesses);

// A business id as the API gives it: "X", a letter or digit, "IS" and
// eleven digits.
bool ValidBusinessId(const std::string& id);

// The books the period touches for the company of the SharedState (run in
// the installation folder): the current books, and every closed year of
// the period read from its backup after its check.  The summary of them.
Status ReadPeriodSummary(const Period& period, PeriodSummary& summary);

// The report's body lines (for a print run) and its CSV.
std::vector<std::string> ReportLines(const PeriodSummary& summary);
std::string ReportCsv(const PeriodSummary& summary);
// The report's third heading: "INCOME TAX UPDATE 2026-27 QUARTER 1".
std::string ReportTitle(const std::string& taxYear, const std::string& quarter, bool calendarQuarters);

}  // namespace itsa
}  // namespace cashbook
