/*
 * Turns the VAT figures of the books into requests to HMRC, and HMRC's JSON answers into structs,
 * statuses and lines of text. PrepareSubmission fills a Submission from the company of the
 * SharedState; CheckPeriodOpen, SendReturn and KeepReceipt take it as const, so the key, pages and
 * body that were checked are the ones sent and recorded. None of these steps calls the next: the
 * caller keeps their order and stops at the first error. JSON is parsed without exceptions, so a
 * malformed answer ends as an error status, an empty text or a receipt with blank fields.
 */
#include "programs/vatwork/mtd_vat.h"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/books.h"
#include "common/data_files.h"
#include "common/schedule.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "programs/vatwork/vat_selections.h"
#include "services/money.h"
#include "services/csv.h"

namespace cashbook::mtdvat {
namespace {

using nlohmann::json;

// The API's limits, in pence for the money fields and in pounds for the
// totals.
constexpr std::int64_t kLargestMoneyPence = 999999999999999;  // 9999999999999.99
constexpr std::int64_t kLargestNetDuePence = 9999999999999;   // 99999999999.99
constexpr std::int64_t kLargestTotalPounds = 9999999999999;

Status Refused(const std::string& text) { return Status::Error(text, kRefused); }
Status ApiFailed(const std::string& text) { return Status::Error(text, kApiFailed); }

// HMRC's text with anything but printable ASCII as "?", so that it can be
// shown on the screen and written to a line of a file as it stands.
std::string Printable(const std::string& text) {
  std::string shown = text.substr(0, 200);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') c = '?';
  }
  return shown;
}

// A missing field and one that is not a string both give "", so callers need only test for empty,
// and get() is never asked for a string the value does not hold.
std::string TextField(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? Printable(found->get<std::string>()) : "";
}

std::string IsoOfStored(std::int32_t yymmdd) { return IsoDateText(DateOfStored(yymmdd)); }

// Longer text is left whole rather than cut, so it pushes what follows to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The API's error code of an answer ({"code":"...","message":"..."}).
std::string ErrorCode(const std::string& body) {
  // With false as the third argument a parse error gives a discarded value instead of an
  // exception. That value is no object, so an empty or non-JSON body yields "" and matches none of
  // the codes the callers compare with.
  const json answer = json::parse(body, nullptr, false);
  return answer.is_object() ? TextField(answer, "code") : "";
}

// The box of a field of the body, for the messages.
struct BodyField {
  const char* name;
  // Besides naming the box in messages, this is the index into the pence array of
  // SubmissionBodyProblem, which has room for boxes 0 to 4 only.
  int box;
};
// Box 5 is left out because its range differs: it may not be negative and its upper limit is
// lower. SubmissionBodyProblem reads it on its own.
constexpr BodyField kMoneyFields[] = {
    {"vatDueSales", 1}, {"vatDueAcquisitions", 2}, {"totalVatDue", 3}, {"vatReclaimedCurrPeriod", 4}};
constexpr BodyField kTotalFields[] = {{"totalValueSalesExVAT", 6},
                                      {"totalValuePurchasesExVAT", 7},
                                      {"totalValueGoodsSuppliedExVAT", 8},
                                      {"totalAcquisitionsExVAT", 9}};

std::string FieldName(const BodyField& field) {
  return "Box " + std::to_string(field.box) + " (" + field.name + ")";
}

// A money field in pence; false when it is no number or too large to be
// one the API could take at all.
bool PenceOf(const json& body, const char* name, std::int64_t& pence, double& value) {
  // True means only that the field is a number. The caller still has to compare the pence with the
  // range of its box.
  const auto found = body.find(name);
  if (found == body.end() || !found->is_number()) return false;
  value = found->get<double>();
  // Up to 1e16 pounds the pence reach 1e18 at most, which fits 64 bits. Anything larger is
  // replaced by ten times the money limit with its sign kept, so that the caller reports it as out
  // of range and not as "no amount".
  if (!std::isfinite(value) || std::fabs(value) > 1e16) {
    pence = value < 0 ? -kLargestMoneyPence * 10 : kLargestMoneyPence * 10;
    return true;
  }
  // Rounding, not truncation: 0.29 * 100.0 is 28.999999999999996 in binary and has to become 29
  // pence.
  pence = std::llround(value * 100.0);
  return true;
}

}  // namespace

bool ValidVatNumber(const std::string& vrn) {
  if (vrn.size() != 9) return false;
  for (char c : vrn) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The number is copied out before the checks, so vrn is filled even when the status is an error.
// Registration refuses only when it was recorded as "no"; a company that never recorded it goes on
// to the checks of the number itself.
Status CompanyVatNumber(const CompanyDetails& details, std::string& vrn) {
  vrn = details.vatNumber;
  if (details.vatRegisteredRecorded && !details.vatRegistered) {
    return Refused("This company is not registered for VAT");
  }
  if (vrn.empty()) {
    return Refused("The company's VAT registration number is not recorded: enter it in the company details");
  }
  if (!ValidVatNumber(vrn)) {
    return Refused("The company's VAT registration number " + Printable(vrn) +
                   " is not 9 digits: correct it in the company details");
  }
  return Status::Ok();
}

std::string ObligationQueryProblem(const ObligationQuery& query) {
  if (!query.status.empty() && query.status != "O" && query.status != "F") return "--status needs O or F";
  // True when exactly one of the two dates is given. After this line an empty from also means an
  // empty to, which the next test relies on.
  if (query.from.empty() != query.to.empty()) return "--from and --to go together";
  if (query.from.empty()) {
    return query.status == "O" ? "" : "HMRC lists fulfilled periods only for dates: give --from and --to";
  }
  CalendarDate from;
  CalendarDate to;
  if (!ParseIsoDate(query.from, from)) return "--from needs a date YYYY-MM-DD";
  if (!ParseIsoDate(query.to, to)) return "--to needs a date YYYY-MM-DD";
  const int days = DaysOf(to) - DaysOf(from);
  if (days < 0) return "--from is after --to";
  // The difference leaves out one end day: 2025-01-01 to 2026-01-01 gives 365 and covers 366 days,
  // the longest span taken; one day more gives 366 and is refused.
  if (days > 365) return "HMRC lists at most 366 days at a time: --from and --to are further apart";
  return "";
}

// The status stays empty, which asks for open and fulfilled periods alike. That is allowed here
// because both branches fill in the two dates.
ObligationQuery DefaultObligationQuery(const CompanyDetails& details, const platform::CalendarDate& today) {
  ObligationQuery query;
  if (details.HasYearStart()) {
    query.from = IsoOfStored(FirstDateOfPage(details, 1));
    query.to = IsoOfStored(LastDateOfPage(details, 12));
  } else {
    query.to = IsoDateText(today);
    // 364 days back makes 365 days with both ends counted: for 2025-06-30 the query starts on
    // 2024-07-01.
    query.from = IsoDateText(DateOfDays(DaysOf(today) - 364));
  }
  return query;
}

// The values go in as they stand, without escaping, so the caller checks the query with
// ObligationQueryProblem and the number with ValidVatNumber first.
std::string ObligationsPath(const std::string& vrn, const ObligationQuery& query) {
  std::string path = "/organisations/vat/" + vrn + "/obligations";
  std::string separator = "?";
  const std::pair<const char*, const std::string*> parameters[] = {
      {"from", &query.from}, {"to", &query.to}, {"status", &query.status}};
  for (const auto& [name, value] : parameters) {
    // Empty parameters are left out, and "?" stands before the first one written, whichever that
    // is: the query {"", "", "O"} of CheckPeriodOpen ends in "?status=O".
    if (value->empty()) continue;
    path += separator + name + "=" + *value;
    separator = "&";
  }
  return path;
}

Status ParseObligations(const std::string& body, std::vector<VatObligation>& obligations) {
  obligations.clear();
  const json answer = json::parse(body, nullptr, false);
  // The order of the tests matters: operator[] on a const object needs the key to be there, so
  // contains() comes first.
  if (!answer.is_object() || !answer.contains("obligations") || !answer["obligations"].is_array()) {
    return ApiFailed("HMRC's answer holds no list of obligations");
  }
  for (const json& item : answer["obligations"]) {
    if (!item.is_object()) return ApiFailed("HMRC's list of obligations holds something else");
    VatObligation obligation;
    obligation.periodKey = TextField(item, "periodKey");
    obligation.start = TextField(item, "start");
    obligation.end = TextField(item, "end");
    obligation.due = TextField(item, "due");
    obligation.status = TextField(item, "status");
    obligation.received = TextField(item, "received");
    // One faulty entry refuses the whole answer, so a shortened list is not taken for HMRC's full
    // one. The entries read before it stay in the vector, which is why callers go by the status.
    // The dates are not checked here and may be empty.
    if (obligation.periodKey.empty() || (obligation.status != "O" && obligation.status != "F")) {
      return ApiFailed("HMRC's list of obligations holds one without its period key or status");
    }
    obligations.push_back(obligation);
  }
  return Status::Ok();
}

Status FetchObligations(mtd::Connection& connection, const std::string& vrn, const ObligationQuery& query,
                        std::vector<VatObligation>& obligations) {
  obligations.clear();
  const mtd::ApiCall call{"GET", ObligationsPath(vrn, query), kAccept, ""};
  mtd::ApiReply reply;
  if (const Status sent = connection.Send(call, reply); !sent) {
    // HMRC answers "no data found" when no obligation falls in the dates.
    if (reply.status == 404 && ErrorCode(reply.body) == "NOT_FOUND") return Status::Ok();
    // The connection's own text is kept but its code is replaced, so callers see kApiFailed for
    // whatever went wrong in the request.
    return ApiFailed(sent.text());
  }
  return ParseObligations(reply.body, obligations);
}

std::string ObligationStatusText(const std::string& status) {
  if (status == "O") return "Open";
  if (status == "F") return "Fulfilled";
  return status;
}

std::string ShownDate(const std::string& isoDate) {
  CalendarDate date;
  // The fixed positions below hold only for text of the form YYYY-MM-DD, so anything else is
  // returned before they are used.
  if (!ParseIsoDate(isoDate, date)) return isoDate;
  return isoDate.substr(8, 2) + "." + isoDate.substr(5, 2) + "." + isoDate.substr(0, 4);
}

// Returns the first problem found. Each amount is checked for type and range before the sums, so
// the arithmetic on pence below cannot overflow.
std::string SubmissionBodyProblem(const std::string& text) {
  const json body = json::parse(text, nullptr, false);
  if (!body.is_object()) return "The VAT return's body is no JSON object";
  const auto key = body.find("periodKey");
  if (key == body.end() || !key->is_string() || !vatreturn::ValidPeriodKey(key->get<std::string>())) {
    return "The VAT return's period key is not 4 capital letters, digits or #";
  }
  // Indexed by box number, so that the sums below read like the form; element 0 is not used.
  std::int64_t pence[5] = {};
  for (const BodyField& field : kMoneyFields) {
    double value = 0;
    if (!PenceOf(body, field.name, pence[field.box], value)) return FieldName(field) + " is no amount";
    if (pence[field.box] < -kLargestMoneyPence || pence[field.box] > kLargestMoneyPence) {
      return FieldName(field) + " " + PoundsText(pence[field.box]) +
             " is past HMRC's range -9999999999999.99 to 9999999999999.99";
    }
  }
  std::int64_t netDue = 0;
  double value = 0;
  if (!PenceOf(body, "netVatDue", netDue, value)) return "Box 5 (netVatDue) is no amount";
  if (netDue < 0 || netDue > kLargestNetDuePence) {
    return "Box 5 (netVatDue) " + PoundsText(netDue) + " is past HMRC's range 0.00 to 99999999999.99";
  }
  // Compared in whole pence, where the sum is exact. As doubles, 0.1 + 0.2 would not equal 0.3.
  if (pence[3] != pence[1] + pence[2]) return "Box 3 (totalVatDue) is not Box 1 + Box 2";
  const std::int64_t difference = pence[3] - pence[4];
  // Box 5 carries the size of the difference without its sign: Box 3 of 100.00 and Box 4 of 250.00
  // give -15000 pence, and netVatDue must be 150.00.
  if (netDue != (difference < 0 ? -difference : difference)) {
    return "Box 5 (netVatDue) is not the difference of Box 3 and Box 4";
  }
  for (const BodyField& field : kTotalFields) {
    const auto found = body.find(field.name);
    // The JSON type decides, not the value: 1200 passes, while 1200.0 is parsed as a
    // floating-point number and refused.
    if (found == body.end() || !found->is_number_integer()) return FieldName(field) + " is not whole pounds";
    // A number past the signed 64-bit range would wrap when read as int64: 18446744073709551615
    // would become -1 and pass. It is therefore compared as unsigned first, then represented by
    // the limit plus one, and the message prints its original digits with dump().
    const bool tooLarge = found->is_number_unsigned() && found->get<std::uint64_t>() > kLargestTotalPounds;
    const std::int64_t pounds = tooLarge ? kLargestTotalPounds + 1 : found->get<std::int64_t>();
    if (pounds < -kLargestTotalPounds || pounds > kLargestTotalPounds) {
      return FieldName(field) + " " + (tooLarge ? found->dump() : std::to_string(pounds)) +
             " is past HMRC's range -9999999999999 to 9999999999999";
    }
  }
  const auto finalised = body.find("finalised");
  // The type is tested before get<bool>(), which throws on anything that is not a boolean.
  if (finalised == body.end() || !finalised->is_boolean() || !finalised->get<bool>()) {
    return "The VAT return is not finalised";
  }
  return "";
}

// The submission is cleared first and filled as the checks go on, so after a refusal it is only
// partly filled and must not be passed to the later steps.
Status PrepareSubmission(int selection, const std::string& periodKey, Submission& submission) {
  submission = Submission{};
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  if (const Status vrn = CompanyVatNumber(details, submission.vrn); !vrn) return vrn;
  if (!vatreturn::ValidPeriodKey(periodKey)) {
    return Refused("A period key has 4 capital letters, digits or #");
  }
  submission.periodKey = periodKey;
  std::vector<FiledVatPeriod> periods;
  // An unreadable record of filed periods refuses the return: without it, a key that was already
  // sent could not be recognised.
  if (const Status loaded = LoadFiledVatPeriods(periods); !loaded) return Refused(loaded.text());
  if (const auto before = FindFiledVatPeriod(periods, periodKey)) return Refused(FiledBeforeText(*before));
  // Checked before the selection is used to look up its range of pages.
  if (selection < 1 || selection > vatwork::kSelectionCount) return Refused("A selection is 1 to 13");
  vatwork::SelectionTable selections{};
  // Reading would create a missing control file: no file, no selections.
  if (platform::FileExists(CompanyFileName(kVatControlStem))) vatwork::ReadSelections(selections);
  const vatwork::PageRange range = vatwork::SelectedRange(selections, selection);
  submission.vatReturn = vatreturn::CalculateVatReturn(selection, range.start, range.finish);
  // A last page before the start page is how the calculation shows that it found no figures.
  if (submission.vatReturn.lastPage < submission.vatReturn.startPage) {
    return Refused("No VAT figures for the pages of selection " + std::to_string(selection));
  }
  // The range of the selection is what gets recorded, not the startPage and lastPage that the
  // calculation reports.
  submission.firstPage = range.start;
  submission.lastPage = range.finish;
  // The year the pages belong to, as the books find it (a company that
  // never recorded its year start goes by its earliest entries): the
  // period is recorded in it once sent.
  Books books;
  books.Open("");
  submission.year = books.Details();
  // Refused now because KeepReceipt needs the year after HMRC has taken the return, when it is too
  // late to stop.
  if (!submission.year.HasYearStart()) {
    return Refused("The start of the financial year is not known: the period could not be recorded once sent");
  }
  submission.body = vatreturn::SubmissionJson(submission.vatReturn.boxes, periodKey);
  // The finished text itself is checked, the same string that SendReturn posts, so figures outside
  // the API's ranges are caught before any request.
  if (const std::string problem = SubmissionBodyProblem(submission.body); !problem.empty()) {
    return Refused(problem + ": nothing was sent");
  }
  return Status::Ok();
}

// `period` is written only when the key is found; on an error it keeps what the caller had in it.
Status CheckPeriodOpen(mtd::Connection& connection, const Submission& submission, VatObligation& period) {
  std::vector<VatObligation> open;
  if (const Status fetched = FetchObligations(connection, submission.vrn, {"", "", "O"}, open); !fetched) {
    return ApiFailed("HMRC's open periods could not be read: " + fetched.text());
  }
  // Collects the open keys passed over, so that the refusal can name them, as in "(open: 25A1,
  // 25A2)".
  std::string keys;
  for (const VatObligation& obligation : open) {
    // The status is compared again although the query asked for open periods only, so a fulfilled
    // one in the answer is not accepted.
    if (obligation.periodKey == submission.periodKey && obligation.status == "O") {
      period = obligation;
      return Status::Ok();
    }
    if (obligation.status == "O") keys += (keys.empty() ? "" : ", ") + obligation.periodKey;
  }
  return Refused("HMRC lists no open period " + submission.periodKey +
                 (keys.empty() ? " (no period is open)" : " (open: " + keys + ")"));
}

// A difference in dates gives only a text to show and does not stop the return. Pages outside 1 to
// 12 have no dates to compare, so they give no warning.
std::string PeriodDatesWarning(const Submission& submission, const VatObligation& period) {
  const CompanyDetails& year = submission.year;
  if (!year.HasYearStart() || submission.firstPage < 1 || submission.lastPage > 12) return "";
  const std::string start = IsoOfStored(FirstDateOfPage(year, submission.firstPage));
  const std::string end = IsoOfStored(LastDateOfPage(year, submission.lastPage));
  // Comparing as text is enough, since both sides are written YYYY-MM-DD.
  if (start == period.start && end == period.end) return "";
  return "Period " + period.periodKey + " runs " + ShownDate(period.start) + " to " + ShownDate(period.end) +
         ": the pages are " + ShownDate(start) + " to " + ShownDate(end);
}

std::vector<std::string> BoxLines(const vatreturn::NineBoxes& boxes) {
  std::vector<std::string> lines;
  for (int box = 1; box <= 9; ++box) {
    std::string label = vatreturn::BoxLabels()[static_cast<std::size_t>(box - 1)];
    if (box == 5 && !boxes.toPay()) label = "Net VAT to reclaim (Box 3 - Box 4)";
    // The widths add up to the screen limit: 7 for "Box 5  ", 38 for the label, 13 for the amount
    // and 12 for "  TO RECLAIM" make 70.
    std::string line = "Box " + std::to_string(box) + "  " + Padded(label, 38) + vatreturn::BoxAmount(boxes, box, 13);
    if (box == 5) line += boxes.toPay() ? "  TO PAY" : "  TO RECLAIM";
    lines.push_back(line);
  }
  return lines;
}

bool ParseReceipt(const std::string& body, VatReceipt& receipt) {
  receipt = VatReceipt{};
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return false;
  receipt.processingDate = TextField(answer, "processingDate");
  receipt.formBundleNumber = TextField(answer, "formBundleNumber");
  receipt.paymentIndicator = TextField(answer, "paymentIndicator");
  receipt.chargeReference = TextField(answer, "chargeRefNumber");
  // The processing date and the form bundle number make it a receipt; the other two may be
  // missing. Fields that were read stay in `receipt` even when the result is false.
  return !receipt.processingDate.empty() && !receipt.formBundleNumber.empty();
}

Status SendReturn(mtd::Connection& connection, const Submission& submission, VatReceipt& receipt) {
  receipt = VatReceipt{};
  const mtd::ApiCall call{"POST", "/organisations/vat/" + submission.vrn + "/returns", kAccept, submission.body};
  mtd::ApiReply reply;
  if (const Status sent = connection.Send(call, reply); !sent) {
    std::string text = "The VAT return was not taken: " + sent.text();
    // The hint is needed because such a period is unknown to the books: PrepareSubmission let the
    // key through, so it was not recorded here as filed.
    if (ErrorCode(reply.body) == "DUPLICATE_SUBMISSION") {
      text += " (HMRC holds a return for " + submission.periodKey +
              " already; one sent by other software is recorded with --report vat-return --mark-filed)";
    }
    return ApiFailed(text + ". Nothing is marked");
  }
  // HMRC took the return: whatever its answer holds, the period is sent.
  ParseReceipt(reply.body, receipt);
  // An error here would keep the caller from KeepReceipt, and the key would pass PrepareSubmission
  // again although HMRC holds the return.
  return Status::Ok();
}

// To be called only after SendReturn succeeded. The record it writes is the one PrepareSubmission
// searches for the key, so this is what blocks a second sending.
Status KeepReceipt(const Submission& submission, const VatReceipt& receipt) {
  return MarkVatPeriodFiled(submission.periodKey, submission.firstPage, submission.lastPage, submission.year,
                            &receipt);
}

std::vector<std::string> ReceiptLines(const std::string& periodKey, const VatReceipt& receipt) {
  std::vector<std::string> lines = {"VAT return " + periodKey + " received by HMRC"};
  const std::pair<const char*, const std::string*> fields[] = {
      {"Processing date    : ", &receipt.processingDate},
      {"Payment indicator  : ", &receipt.paymentIndicator},
      {"Form bundle number : ", &receipt.formBundleNumber},
      {"Charge reference   : ", &receipt.chargeReference},
  };
  for (const auto& [label, value] : fields) {
    if (!value->empty()) lines.push_back(std::string(label) + *value);
  }
  // Without a form bundle number the lines say where the reply can be found, since SendReturn
  // reports success for such an answer too.
  if (receipt.formBundleNumber.empty()) lines.push_back("HMRC's answer held no receipt: its reply is in the MTD log");
  return lines;
}

// One instance for the whole run, created at the first call and returned by reference, so a change
// made through it holds for later callers.
ScreenConnection& ScreenConnectionSettings() {
  static ScreenConnection settings;
  return settings;
}

mtd::ConnectionOptions CompanyConnectionOptions() {
  // A copy, so that filling in home and company leaves the shared settings as they were.
  mtd::ConnectionOptions options = ScreenConnectionSettings().options;
  std::error_code ignored;
  // The overload with an error code does not throw; if the directory cannot be determined, home
  // becomes an empty text.
  options.home = std::filesystem::current_path(ignored).string();
  // Record numbers count from 1 and the option from 0: record 1 becomes company 0.
  options.company = Shared().companyRecordNumber - 1;
  return options;
}

}  // namespace cashbook::mtdvat
