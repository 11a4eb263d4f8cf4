// VAT through Making Tax Digital: the company's VAT obligations as HMRC
// lists them, and a VAT return sent from the books.  The command line,
// the VAT return screen and the Making Tax Digital screen go through the
// same steps, in this order, so that nothing is sent that the package
// would refuse and nothing is marked that HMRC did not accept:
//
//   1. PrepareSubmission   the checks of the books alone, before any
//                          request: a VAT-registered company with a VAT
//                          registration number of nine digits, a key
//                          neither filed nor sent before, figures on the
//                          selection's pages, and the body the VAT return
//                          report writes (vatreturn::SubmissionJson,
//                          unchanged) within the API's ranges.
//   2. CheckPeriodOpen     GET of the open obligations: the key must be
//                          one of them.
//   3. the nine boxes and HMRC's declaration shown, the bookkeeper's yes.
//   4. SendReturn          POST of the body; HMRC's receipt read back.
//   5. KeepReceipt         the period and the receipt kept in the record of
//                          filed periods (common/vat_filed.h): from then on
//                          the period counts as sent, its pages are closed
//                          and the key is refused at step 1.
//
// The API is the VAT (MTD) API, version 1.0: every call asks for
// application/vnd.hmrc.1.0+json.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/mtd_connection.h"
#include "common/vat_filed.h"
#include "platform/console.h"
#include "platform/status.h"
#include "programs/vatwork/vat_return.h"

namespace cashbook::mtdvat {

inline constexpr const char* kAccept = "application/vnd.hmrc.1.0+json";

// HMRC's declaration for a VAT return, shown before every submission.
inline constexpr const char* kDeclaration =
    "When you submit this VAT information you are making a legal declaration that the information is true and "
    "complete. A false declaration can result in prosecution.";

// What a step's failure was, as Status::code(): the books or the request
// refused before anything was sent, or the API refused or could not be
// reached (nothing of the return is marked then).
inline constexpr int kRefused = 65;
inline constexpr int kApiFailed = 69;

// Nine digits, as HMRC issues them (no "GB", no blanks).
bool ValidVatNumber(const std::string& vrn);
// The company's VAT registration number, or an error that says what to do.
Status CompanyVatNumber(const CompanyDetails& details, std::string& vrn);

// ----------------------------------------------------------------------------
// Obligations.

struct ObligationQuery {
  std::string from;    // YYYY-MM-DD; with `to`, or both empty
  std::string to;
  std::string status;  // "O" open, "F" fulfilled, "" both
};

// "" when the API would take the query, otherwise why not: the dates are
// real dates, from not after to, at most 366 days apart, and given unless
// only the open obligations are asked for.
std::string ObligationQueryProblem(const ObligationQuery& query);

// The query of the command line and the screen when no dates are given:
// the financial year of the books (its first to its last day), or the year
// up to `today` when the year start is not recorded.
ObligationQuery DefaultObligationQuery(const CompanyDetails& details, const platform::CalendarDate& today);

// "/organisations/vat/123456789/obligations?from=2025-04-01&to=2026-03-31&status=F"
std::string ObligationsPath(const std::string& vrn, const ObligationQuery& query);

struct VatObligation {
  std::string periodKey;
  std::string start;     // YYYY-MM-DD
  std::string end;
  std::string due;
  std::string status;    // "O" or "F"
  std::string received;  // YYYY-MM-DD, fulfilled ones only
};

// The obligations of an answer {"obligations":[...]}; an error when the
// answer is not one.  HMRC's texts are kept printable (anything else "?").
Status ParseObligations(const std::string& body, std::vector<VatObligation>& obligations);

// Asks HMRC for the obligations of the query.  HMRC's 404 NOT_FOUND (no
// obligation in the dates) is an empty list.
Status FetchObligations(mtd::Connection& connection, const std::string& vrn, const ObligationQuery& query,
                        std::vector<VatObligation>& obligations);

// "Open" or "Fulfilled".
std::string ObligationStatusText(const std::string& status);
// "01.04.2025" of "2025-04-01" (as it stands when it is no such date).
std::string ShownDate(const std::string& isoDate);

// ----------------------------------------------------------------------------
// A VAT return.

// "" when HMRC's API takes the body, otherwise why not: the money fields
// (vatDueSales, vatDueAcquisitions, totalVatDue, vatReclaimedCurrPeriod)
// from -9999999999999.99 to 9999999999999.99, netVatDue from 0 to
// 99999999999.99 and the size of totalVatDue less vatReclaimedCurrPeriod,
// totalVatDue the sum of the first two, the four totals whole pounds from
// -9999999999999 to 9999999999999, a valid period key, finalised true.
std::string SubmissionBodyProblem(const std::string& body);

struct Submission {
  std::string vrn;
  std::string periodKey;
  vatreturn::VatReturn vatReturn;
  int firstPage = 0;  // the selection's pages, as they are recorded when sent
  int lastPage = 0;
  CompanyDetails year;  // the financial year of the pages
  std::string body;     // exactly as the VAT return report writes it
};

// Step 1 for VAT report selection `selection` (1 to 13) of the company of
// the SharedState, its files open and its tables loaded.  Errors carry
// kRefused.
Status PrepareSubmission(int selection, const std::string& periodKey, Submission& submission);

// Step 2: the open obligations; `period` receives the one of the key.
// kApiFailed when HMRC could not be asked, kRefused when the key is not
// open.
Status CheckPeriodOpen(mtd::Connection& connection, const Submission& submission, VatObligation& period);

// A warning when the obligation's dates are not the months of the
// selection's pages ("" when they are, or the year start is not known).
std::string PeriodDatesWarning(const Submission& submission, const VatObligation& period);

// The nine boxes as shown before the question, 70 columns at most (Box 5
// to pay or to reclaim).
std::vector<std::string> BoxLines(const vatreturn::NineBoxes& boxes);

// Step 4: POST of the body.  On an error (kApiFailed) nothing is kept; the
// text is the API's code and message as the connection gives them.  A
// 2xx answer whose receipt cannot be read is still a return HMRC took:
// ok, with the receipt fields it has.
Status SendReturn(mtd::Connection& connection, const Submission& submission, VatReceipt& receipt);

// HMRC's receipt from the answer to the POST; false when it is none.
bool ParseReceipt(const std::string& body, VatReceipt& receipt);

// Step 5.
Status KeepReceipt(const Submission& submission, const VatReceipt& receipt);

// The receipt as lines: processing date, payment indicator, form bundle
// number and charge reference (those HMRC gave).
std::vector<std::string> ReceiptLines(const std::string& periodKey, const VatReceipt& receipt);

// ----------------------------------------------------------------------------
// How the screens reach HMRC: mtd::OpenConnection and mtd::SignIn with
// the options of the run, for the company of the SharedState.  Tests put
// their own in.

struct ScreenConnection {
  mtd::ConnectionOptions options;  // the addresses; home and company are filled in
  std::function<Status(const mtd::ConnectionOptions&, std::unique_ptr<mtd::Connection>&)> open =
      mtd::OpenConnection;
  std::function<Status(const mtd::ConnectionOptions&, const std::function<void(const std::string&)>&)> signIn =
      mtd::SignIn;
};
ScreenConnection& ScreenConnectionSettings();

// The options for the company of the SharedState in the installation of
// the current directory.
mtd::ConnectionOptions CompanyConnectionOptions();

}  // namespace cashbook::mtdvat
