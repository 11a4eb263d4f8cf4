/*
 * Turns a company's books into the quarterly income tax update and delivers it as a JSON request,
 * a dry-run file, a printed report or CSV. ParseOption takes the arguments one at a time,
 * FinishOptions then checks them as a whole, and RunCommand carries out the chosen command. For an
 * update, ReadPeriodSummary gathers the figures, CumulativeSummaryBody writes them as text, and
 * ValidateCumulativeSummary must accept that text before a connection is opened. ReportLines and
 * ReportCsv lay out the same PeriodSummary without any connection. ReadPeriodSummary takes the
 * company code from the shared state, which has to be prepared first. Amounts stay whole pence
 * until they become text.
 */
#include "programs/cashbook/mtd_itsa_commands.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/output_target.h"
#include "programs/cashbook/batch_reports.h"
#include "services/csv.h"
#include "services/dates.h"
#include "services/money.h"

namespace cashbook::itsa {
namespace {

using nlohmann::json;

// The largest amount the API takes, in pence (99999999999.99 pounds).
constexpr long long kLargestPence = 9999999999999LL;

// Pounds with two decimals: 123456 -> "1234.56", -5 -> "-0.05".
std::string Pounds(long long pence) {
  // The sign is kept apart because -5 / 100 is 0 in whole numbers, and the minus of "-0.05" would
  // be lost.
  const bool negative = pence < 0;
  // The negation is done in unsigned arithmetic: negating the lowest long long as a signed number
  // would overflow.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(pence)
                                                : static_cast<unsigned long long>(pence);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", negative ? "-" : "", magnitude / 100, magnitude % 100);
  return text;
}

// A text wider than the column comes back whole, so a very large amount pushes the line out
// instead of losing digits. The size test also keeps the unsigned subtraction from wrapping round.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Pads or cuts to exactly `width` bytes. Unlike RightAligned it does shorten, so it suits labels
// and not amounts.
std::string Fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A text of the data files on a print line: a "~" would start mark-up.
std::string Printable(std::string text) {
  // Each character is replaced by exactly one other, so the length and the columns stay as they
  // were. The cast matters where char is signed: bytes from 128 up would count as negative and be
  // blanked as control characters.
  for (char& c : text) {
    if (c == '~' || static_cast<unsigned char>(c) < 32) c = c == '~' ? '-' : ' ';
  }
  return text;
}

// One field the API knows and the lowest amount it takes. The upper limit is kLargestPence for
// every field, so it is not stored here.
struct FieldRule {
  const char* name;
  long long lowest;  // pence
};

// None of these may be negative, so a period whose refunds exceed its turnover is refused by
// ValidateCumulativeSummary. The third field is accepted there although CumulativeSummaryBody does
// not write it.
constexpr FieldRule kIncomeFields[] = {{"turnover", 0}, {"other", 0}, {"taxTakenOffTradingIncome", 0}};

// The disallowable fields of the schema, in the expense categories'
// order, with the lowest value each takes.
constexpr FieldRule kDisallowableFields[kExpenseCategoryCount] = {
    {"costOfGoodsDisallowable", -kLargestPence},
    {"paymentsToSubcontractorsDisallowable", 0},
    {"wagesAndStaffCostsDisallowable", -kLargestPence},
    {"carVanTravelExpensesDisallowable", -kLargestPence},
    {"premisesRunningCostsDisallowable", -kLargestPence},
    {"maintenanceCostsDisallowable", -kLargestPence},
    {"adminCostsDisallowable", -kLargestPence},
    {"businessEntertainmentCostsDisallowable", -kLargestPence},
    {"advertisingCostsDisallowable", -kLargestPence},
    {"interestOnBankOtherLoansDisallowable", -kLargestPence},
    {"financeChargesDisallowable", -kLargestPence},
    {"irrecoverableDebtsDisallowable", -kLargestPence},
    {"professionalFeesDisallowable", -kLargestPence},
    {"depreciationDisallowable", -kLargestPence},
    {"otherExpensesDisallowable", -kLargestPence},
};

// Relies on the expense categories standing one after another in the enum from kFirstExpense. The
// index must run from 0 to kExpenseCategoryCount - 1; it is not checked.
Category ExpenseAt(int index) { return static_cast<Category>(static_cast<int>(kFirstExpense) + index); }

bool ValidIsoDate(const std::string& text) {
  CalendarDate date;
  return ParseIsoDate(text, date);
}

// One amount of the body against its field's range and two decimals.
Status CheckAmount(const std::string& where, const json& value, long long lowest) {
  if (!value.is_number()) return Status::Error(where + " is not a number");
  const double pounds = value.get<double>();
  // Most decimal fractions have no exact double: 0.29 * 100 gives 28.999999999999996. Hence the
  // tolerance in the next test; an exact comparison would refuse good amounts. 1234.565 gives
  // 123456.5, half a penny off, and is refused.
  const double pence = pounds * 100.0;
  if (!std::isfinite(pence) || std::fabs(pence - std::round(pence)) > 1e-3) {
    return Status::Error(where + " has more than two decimals");
  }
  const long long whole = std::llround(pence);
  // Both limits are allowed values. With a lowest of 0, an amount of -0.05 becomes -5 pence and is
  // refused with the range written out in pounds.
  if (whole < lowest || whole > kLargestPence) {
    return Status::Error(where + " is " + Pounds(whole) + ": the API takes " + Pounds(lowest) + " to " +
                         Pounds(kLargestPence));
  }
  return Status::Ok();
}

// An object of amounts: only the fields of `rules` (name -> lowest), each
// checked.
Status CheckAmounts(const std::string& object, const json& value, const std::map<std::string, long long>& rules) {
  if (!value.is_object()) return Status::Error(object + " is not an object");
  // An object that is present must carry at least one amount; to report nothing, the whole object
  // is left out.
  if (value.empty()) return Status::Error(object + " has no fields");
  // Stops at the first fault. The library keeps the fields sorted by name, so that is the first
  // one alphabetically, not the first in the text.
  for (const auto& [name, field] : value.items()) {
    const auto rule = rules.find(name);
    if (rule == rules.end()) return Status::Error(object + " has no field " + name);
    if (Status checked = CheckAmount(object + "." + name, field, rule->second); !checked) return checked;
  }
  return Status::Ok();
}

std::string PeriodText(const PeriodSummary& summary) {
  return "Entries dated " + DottedText(summary.period.start) + " to " + DottedText(summary.period.end) +
         (summary.netOfVat ? ", net of VAT" : ", VAT included");
}

// Shared by ReportLines and ReportCsv so that their totals agree. Accounts of the category
// kNotReported do not count here.
long long IncomeTotal(const PeriodSummary& summary) {
  return summary.Of(Category::kTurnover).amount + summary.Of(Category::kOtherIncome).amount;
}

void ExpenseTotals(const PeriodSummary& summary, long long& amount, long long& disallowable) {
  amount = 0;
  disallowable = 0;
  for (int index = 0; index < kExpenseCategoryCount; ++index) {
    amount += summary.Of(ExpenseAt(index)).amount;
    disallowable += summary.Of(ExpenseAt(index)).disallowable;
  }
}

// The record of updates sent.
Status RecordSent(const Options& options, const Period& period, const std::string& correlationId) {
  // The date comes from the installed console, so PrepareCompany has to run before this.
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
  const std::string name = CompanyFileName(kSentStem);
  std::string line;
  // The heading goes in only when the file does not exist yet, in the same append as the first
  // entry.
  if (!platform::FileExists(name)) {
    line = "# Income tax updates sent: DATE TAXYEAR QUARTER START END BUSINESSID CORRELATIONID\n";
  }
  // One line of seven fields parted by spaces. Quarter 1 of the calendar quarters is written "1C",
  // and an empty correlation id becomes "-" so that the last column is not missing.
  line += std::string(date) + " " + options.taxYear + " " + options.quarter + (options.calendarQuarters ? "C" : "") +
          " " + IsoText(period.start) + " " + IsoText(period.end) + " " + options.businessId + " " +
          (correlationId.empty() ? "-" : correlationId) + "\n";
  if (const int failure = platform::AppendToFile(name, line); failure != 0) {
    return Status::Error("the record of updates sent " + name + " cannot be written (" +
                         platform::ErrorDescription(failure) + ")");
  }
  return Status::Ok();
}

// Writes the dry run's body to the file or standard output.
int WriteBody(const std::string& output, const std::string& body, std::ostream& out, std::ostream& err) {
  if (output.empty() || output == "-") {
    out << body;
    // Flushed before the stream is tested, so that a write failing only at the flush still reaches
    // the exit code.
    out.flush();
    return out ? platform::kExitNormal : platform::kExitRuntimeError;
  }
  int fd = -1;
  platform::OutputCheck check;
  if (platform::OpenOutputFile(output, platform::OutputMode::Replace, fd, check) != 0) {
    // A refusal by the output check has its own text and exit code; other failures to open count
    // as run-time errors.
    if (check.Refused()) {
      err << "cashbook: not written: " << check.Text() << "\n";
      return platform::kExitCannotWrite;
    }
    err << "cashbook: cannot write " << output << "\n";
    return platform::kExitRuntimeError;
  }
  const bool written = platform::WriteAll(fd, body) == 0;
  // Closing is a statement of its own so that the file is closed even after a failed write. Its
  // result counts too, since a write error may show only on closing.
  const bool closed = platform::CloseOutputFile(fd) == 0;
  if (!written || !closed) {
    err << "cashbook: cannot write " << output << "\n";
    return platform::kExitRuntimeError;
  }
  return platform::kExitNormal;
}

// The SharedState of company N of the installation in the current folder,
// with a console that reads no key.
bool PrepareCompany(int company, std::ostream& err) {
  // The console goes in before the shared state is prepared, so that preparation already runs with
  // it.
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  // The number handed on is one above the N of --company: company 1 goes in as 2.
  if (const Status prepared = PrepareSharedState(company + 1, "R"); !prepared) {
    err << "cashbook: " << prepared.text() << "\n";
    return false;
  }
  return true;
}

// Each step must succeed before the next begins: company, year-end check, figures, validation,
// sending, record. The exit code tells where it stopped; nothing reaches the API before the body
// has passed validation.
int UpdateCommand(const Options& options, int company, std::ostream& out, std::ostream& err,
                  const ConnectionOpener& open) {
  if (!PrepareCompany(company, err)) return platform::kExitUsage;
  // Figures for the tax authority are never made from half-rebuilt books.
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("TXENTRY");
  // Any verdict but Start ends the command, and a dry run is stopped as well.
  if (notice.verdict != InterruptedYearEndVerdict::Start) {
    err << "cashbook: " << notice.text << "\n";
    return platform::kExitYearEndInterrupted;
  }
  // The tax year and quarter are taken as already checked by FinishOptions; PeriodOf itself
  // reports no error.
  const Period period = PeriodOf(options.taxYear, options.quarter, options.calendarQuarters);
  PeriodSummary summary;
  if (const Status read = ReadPeriodSummary(period, summary); !read) {
    err << "cashbook: " << read.text() << "\n";
    return platform::kExitRuntimeError;
  }
  // A start of 0 stands for no recorded date. This only warns: the update goes on with whatever
  // entries the books hold for the period.
  if (summary.booksBegin == 0 || summary.booksBegin > period.start) {
    err << "cashbook: warning: the books begin on "
        << (summary.booksBegin == 0 ? std::string("no recorded date") : DottedText(summary.booksBegin))
        << ", after the start of the period " << DottedText(period.start) << "\n";
  }
  const std::string body = CumulativeSummaryBody(summary);
  // The finished text is checked, not the summary it came from, so what passes here is exactly
  // what is sent or written.
  if (const Status valid = ValidateCumulativeSummary(body); !valid) {
    err << "cashbook: not sent: " << valid.text() << "\n";
    return kExitRefusedFigures;
  }
  // A dry run leaves here: it opens no connection and adds nothing to the record of updates sent,
  // but its figures have passed the same checks.
  if (options.dryRun) return WriteBody(options.output, body, out, err);

  std::unique_ptr<mtd::Connection> connection;
  // An opener that reports success but hands over no connection is treated as a failure, because
  // the pointer is used right below.
  if (const Status opened = open(connection); !opened || connection == nullptr) {
    err << "cashbook: not sent: " << (opened ? std::string("no connection") : opened.text()) << "\n";
    return kExitNotSent;
  }
  const mtd::ApiCall call = CumulativeSummaryCall(options.nino, options.businessId, options.taxYear, body);
  mtd::ApiReply reply;
  if (const Status sent = connection->Send(call, reply); !sent) {
    err << "cashbook: not sent: " << sent.text() << "\n";
    return kExitNotSent;
  }
  out << "Income tax update " << options.taxYear << " quarter " << options.quarter << " ("
      << DottedText(period.start) << " to " << DottedText(period.end) << ") sent for business "
      << options.businessId;
  if (!reply.correlationId.empty()) out << "; correlation id " << reply.correlationId;
  out << "\n";
  // By now the API has taken the update, so a failure to record it is only a warning. An error
  // code would tell a calling script that the update still has to be sent.
  if (const Status recorded = RecordSent(options, period, reply.correlationId); !recorded) {
    err << "cashbook: warning: the update was sent, but " << recorded.text() << "\n";
  }
  return platform::kExitNormal;
}

// Asks the API for the businesses under the National Insurance number and prints them, so that the
// id for --business-id can be picked out. It reads no books and leaves no record.
int BusinessesCommand(const Options& options, int company, std::ostream& out, std::ostream& err,
                      const ConnectionOpener& open) {
  if (!PrepareCompany(company, err)) return platform::kExitUsage;
  std::unique_ptr<mtd::Connection> connection;
  if (const Status opened = open(connection); !opened || connection == nullptr) {
    err << "cashbook: " << (opened ? std::string("no connection") : opened.text()) << "\n";
    return kExitNotSent;
  }
  mtd::ApiReply reply;
  if (const Status sent = connection->Send(BusinessListCall(options.nino), reply); !sent) {
    err << "cashbook: " << sent.text() << "\n";
    return kExitNotSent;
  }
  std::vector<Business> businesses;
  // A reply that cannot be read ends with the same exit code as a request that failed.
  if (const Status parsed = ParseBusinessList(reply.body, businesses); !parsed) {
    err << "cashbook: " << parsed.text() << "\n";
    return kExitNotSent;
  }
  // An empty list is a valid answer but gets its own exit code, so a script can tell it from a
  // list with entries.
  if (businesses.empty()) {
    out << "No businesses are recorded for " << options.nino << "\n";
    return kExitFindings;
  }
  // The widths must match those of the rows below. A valid business id has 15 characters and fits
  // its 16; the trading name comes last and is not cut.
  out << Fitted("Type of business", 24) << " " << Fitted("Business id", 16) << " Trading name\n";
  for (const Business& business : businesses) {
    out << Fitted(business.typeOfBusiness, 24) << " " << Fitted(business.businessId, 16) << " "
        << business.tradingName << "\n";
  }
  return platform::kExitNormal;
}

}  // namespace

// Takes one option and, where it has one, its value. Only the presence of a value is checked here:
// options may come in any order, so contents and combinations wait for FinishOptions.
Status ParseOption(int argc, char** argv, int& i, Options& options) {
  const std::string arg = argv[i];
  auto value = [&](std::string& target) {
    if (i + 1 >= argc) return Status::Error(arg + " needs a value");
    // Moves the caller's index onto the value, so the caller's loop carries on with the argument
    // after it.
    target = argv[++i];
    return Status::Ok();
  };
  auto command = [&](Command wanted) {
    // Giving the same command twice is accepted; only two different ones are an error.
    const bool other = options.command != Command::kNone && options.command != wanted;
    options.command = wanted;
    return other ? Status::Error("--mtd-itsa-update and --mtd-businesses cannot be given together") : Status::Ok();
  };
  if (arg == "--mtd-itsa-update") return command(Command::kUpdate);
  if (arg == "--mtd-businesses") return command(Command::kBusinesses);
  if (arg == "--tax-year") return value(options.taxYear);
  if (arg == "--quarter") return value(options.quarter);
  if (arg == "--nino") return value(options.nino);
  if (arg == "--business-id") return value(options.businessId);
  if (arg == "--calendar-quarters") {
    options.calendarQuarters = true;
    return Status::Ok();
  }
  if (arg == "--dry-run") {
    options.dryRun = true;
    return Status::Ok();
  }
  return Status::Error("unknown argument " + arg);
}

// Called once after the last ParseOption. Besides checking, it changes both arguments: a report of
// "itsa" receives the period options, and a command takes over the report's output name and stores
// the number ParseNino returns. A company of 0 means none was given.
Status FinishOptions(Options& options, ReportRequest& report, int company) {
  const bool periodGiven = !options.taxYear.empty() || !options.quarter.empty() || options.calendarQuarters;
  int firstYear = 0;
  // The year is parsed only to test it; the text is what gets stored, and PeriodOf parses it
  // again.
  if (!options.taxYear.empty() && !ParseTaxYear(options.taxYear, firstYear)) {
    return Status::Error("--tax-year needs a tax year YYYY-YY of two years in a row, e.g. 2026-27");
  }
  if (!options.quarter.empty() && (options.quarter.size() != 1 || options.quarter[0] < '1' || options.quarter[0] > '4')) {
    return Status::Error("--quarter needs a quarter from 1 to 4");
  }
  // Without a command the options can only belong to a report, so those that matter to a command
  // alone are refused.
  if (options.command == Command::kNone) {
    if (!options.nino.empty() || !options.businessId.empty() || options.dryRun) {
      return Status::Error("--nino, --business-id and --dry-run go with --mtd-itsa-update or --mtd-businesses");
    }
    // Tax year and quarter may still be empty here: unlike --mtd-itsa-update, the report does not
    // require them at this point.
    if (report.name == "itsa") {
      report.taxYear = options.taxYear;
      report.quarter = options.quarter;
      report.calendarQuarters = options.calendarQuarters;
    } else if (periodGiven) {
      return Status::Error("--tax-year, --quarter and --calendar-quarters go with --mtd-itsa-update or --report itsa");
    }
    return Status::Ok();
  }
  const char* name = options.command == Command::kUpdate ? "--mtd-itsa-update" : "--mtd-businesses";
  if (!report.name.empty()) {
    return Status::Error(std::string(name) + " runs on its own, without --report");
  }
  if (company == 0) {
    return Status::Error(std::string(name) + " needs --company N");
  }
  // Parsed into a separate string so that options.nino changes only on success. The stored form
  // later becomes part of the request path.
  std::string nino;
  if (!ParseNino(options.nino, nino)) {
    return Status::Error(std::string(name) +
                         " needs --nino and a National Insurance number: two letters, six digits and A, B, "
                         "C or D (e.g. QQ123456C)");
  }
  options.nino = nino;
  // The --output value arrives in the report request. It moves to the command's options and is
  // cleared there, which must happen before the tests of options.output below.
  options.output = report.output;
  report.output.clear();
  if (options.command == Command::kBusinesses) {
    if (periodGiven || !options.businessId.empty() || options.dryRun || !options.output.empty()) {
      return Status::Error("--mtd-businesses takes only --nino (and the connection's options)");
    }
    return Status::Ok();
  }
  if (options.taxYear.empty() || options.quarter.empty()) {
    return Status::Error("--mtd-itsa-update needs --tax-year YYYY-YY and --quarter 1 to 4");
  }
  // An empty id fails this test too, so one message covers both a missing and a malformed id.
  if (!ValidBusinessId(options.businessId)) {
    return Status::Error("--mtd-itsa-update needs --business-id and the business id the tax authority gives (e.g. "
                         "XAIS12345678901; --mtd-businesses lists them)");
  }
  // Only a dry run writes a body, so an output file with a real sending would stay unwritten.
  if (!options.output.empty() && !options.dryRun) {
    return Status::Error("--output goes with --dry-run");
  }
  return Status::Ok();
}

Period PeriodOf(const std::string& taxYear, const std::string& quarter, bool calendarQuarters) {
  int firstYear = 0;
  ParseTaxYear(taxYear, firstYear);
  // Anything but a single digit from 1 to 4 counts as quarter 4, an empty text included. For "3"
  // the subtraction of '0' gives the number 3.
  const int number = quarter.size() == 1 && quarter[0] >= '1' && quarter[0] <= '4' ? quarter[0] - '0' : 4;
  return QuarterPeriod(firstYear, number, calendarQuarters);
}

int RunCommand(const Options& options, int company, std::ostream& out, std::ostream& err,
               const ConnectionOpener& open) {
  try {
    // Any command other than kBusinesses runs the update, so callers must not come here with
    // kNone.
    if (options.command == Command::kBusinesses) return BusinessesCommand(options, company, out, err, open);
    return UpdateCommand(options, company, out, err, open);
  } catch (const platform::RuntimeError& error) {
    err << "cashbook: run-time error " << error.number << ": " << error.message << "\n";
  }
  // Reached only after a run-time error, since both commands return from inside the try block. It
  // closes what the interrupted command left open.
  platform::CloseAllFiles();
  return platform::kExitRuntimeError;
}

// The JSON is put together as text so that amounts go straight from whole pence to two decimals,
// without passing through a double: 100000 pence is written 1000.00. Every category is written,
// zero or not, so neither expense object is ever empty.
std::string CumulativeSummaryBody(const PeriodSummary& summary) {
  std::string body = "{\n";
  body += "  \"periodDates\": {\n";
  body += "    \"periodStartDate\": \"" + IsoText(summary.period.start) + "\",\n";
  body += "    \"periodEndDate\": \"" + IsoText(summary.period.end) + "\"\n";
  body += "  },\n";
  body += "  \"periodIncome\": {\n";
  body += "    \"turnover\": " + Pounds(summary.Of(Category::kTurnover).amount) + ",\n";
  body += "    \"other\": " + Pounds(summary.Of(Category::kOtherIncome).amount) + "\n";
  body += "  },\n";
  body += "  \"periodExpenses\": {\n";
  for (int index = 0; index < kExpenseCategoryCount; ++index) {
    const Category category = ExpenseAt(index);
    // The last field takes no comma, because JSON allows none before a closing brace.
    body += "    \"" + std::string(CategoryName(category)) + "\": " + Pounds(summary.Of(category).amount) +
            (index + 1 < kExpenseCategoryCount ? ",\n" : "\n");
  }
  body += "  },\n";
  body += "  \"periodDisallowableExpenses\": {\n";
  // Field name and figure are paired by index alone. If kDisallowableFields fell out of step with
  // the enum, amounts would go out under the wrong names, and validation would not notice since
  // each name is valid.
  for (int index = 0; index < kExpenseCategoryCount; ++index) {
    body += "    \"" + std::string(kDisallowableFields[index].name) +
            "\": " + Pounds(summary.Of(ExpenseAt(index)).disallowable) +
            (index + 1 < kExpenseCategoryCount ? ",\n" : "\n");
  }
  body += "  }\n";
  body += "}\n";
  return body;
}

// Checks the body against the API's fields and ranges and returns the first fault found. Only
// periodDates is required; the three objects of amounts may be absent.
Status ValidateCumulativeSummary(const std::string& body) {
  // With the last argument false, bad JSON yields a discarded value instead of an exception.
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) return Status::Error("the summary is not valid JSON");
  if (!document.is_object()) return Status::Error("the summary is not a JSON object");
  // Unknown names are refused, so a misspelt field cannot pass as a missing optional one.
  for (const auto& [name, value] : document.items()) {
    if (name != "periodDates" && name != "periodIncome" && name != "periodExpenses" &&
        name != "periodDisallowableExpenses") {
      return Status::Error("the summary has no field " + name);
    }
  }
  // The dates.
  if (!document.contains("periodDates") || !document["periodDates"].is_object()) {
    return Status::Error("periodDates is missing");
  }
  const json& dates = document["periodDates"];
  for (const auto& [name, value] : dates.items()) {
    if (name != "periodStartDate" && name != "periodEndDate") return Status::Error("periodDates has no field " + name);
  }
  for (const char* name : {"periodStartDate", "periodEndDate"}) {
    // This must come before dates[name]: the object is const, and reading an absent key of a const
    // object is undefined in this library.
    if (!dates.contains(name)) return Status::Error(std::string("periodDates.") + name + " is missing");
    if (!dates[name].is_string() || !ValidIsoDate(dates[name].get<std::string>())) {
      return Status::Error(std::string("periodDates.") + name + " is not a date YYYY-MM-DD");
    }
  }
  // Dates written YYYY-MM-DD sort as text in calendar order: "2026-04-06" comes before
  // "2026-07-05". A period of a single day passes.
  if (dates["periodStartDate"].get<std::string>() > dates["periodEndDate"].get<std::string>()) {
    return Status::Error("periodDates.periodStartDate lies after periodEndDate");
  }
  // The amounts.
  if (document.contains("periodIncome")) {
    std::map<std::string, long long> rules;
    for (const FieldRule& rule : kIncomeFields) rules[rule.name] = rule.lowest;
    if (Status checked = CheckAmounts("periodIncome", document["periodIncome"], rules); !checked) return checked;
  }
  // Remembered beyond the expenses block because the disallowable amounts below depend on it.
  bool consolidated = false;
  if (document.contains("periodExpenses")) {
    // A single consolidated figure is a valid form of expenses, though CumulativeSummaryBody
    // writes the categories instead. It must then be the only field.
    std::map<std::string, long long> rules{{"consolidatedExpenses", -kLargestPence}};
    for (int index = 0; index < kExpenseCategoryCount; ++index) {
      rules[CategoryName(ExpenseAt(index))] = -kLargestPence;
    }
    const json& expenses = document["periodExpenses"];
    if (Status checked = CheckAmounts("periodExpenses", expenses, rules); !checked) return checked;
    consolidated = expenses.contains("consolidatedExpenses");
    if (consolidated && expenses.size() > 1) {
      return Status::Error("periodExpenses.consolidatedExpenses cannot stand beside the expense categories");
    }
  }
  if (document.contains("periodDisallowableExpenses")) {
    if (consolidated) {
      return Status::Error("periodDisallowableExpenses cannot stand beside periodExpenses.consolidatedExpenses");
    }
    std::map<std::string, long long> rules;
    for (const FieldRule& rule : kDisallowableFields) rules[rule.name] = rule.lowest;
    if (Status checked = CheckAmounts("periodDisallowableExpenses", document["periodDisallowableExpenses"], rules);
        !checked) {
      return checked;
    }
  }
  return Status::Ok();
}

// The three parts go into the path as they are, without escaping, so they must have passed
// FinishOptions first.
mtd::ApiCall CumulativeSummaryCall(const std::string& nino, const std::string& businessId,
                                   const std::string& taxYear, const std::string& body) {
  return {"PUT", "/individuals/business/self-employment/" + nino + "/" + businessId + "/cumulative/" + taxYear,
          kSelfEmploymentAccept, body};
}

mtd::ApiCall BusinessListCall(const std::string& nino) {
  return {"GET", "/individuals/business/details/" + nino + "/list", kBusinessDetailsAccept, ""};
}

// Lenient about content but strict about shape: a body that is no JSON object or a list that is no
// array is an error, while a missing list means no businesses. The vector is emptied first, so old
// entries do not survive a failure.
Status ParseBusinessList(const std::string& body, std::vector<Business>& businesses) {
  businesses.clear();
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return Status::Error("the list of businesses the API gave is not valid JSON");
  }
  if (!document.contains("listOfBusinesses")) return Status::Ok();
  const json& list = document["listOfBusinesses"];
  if (!list.is_array()) return Status::Error("the list of businesses the API gave is not a list");
  for (const json& entry : list) {
    if (!entry.is_object()) continue;
    Business business;
    auto text = [&](const char* name, std::string& target) {
      // A field that is absent or not a string leaves its text empty; the business is still
      // listed.
      if (entry.contains(name) && entry[name].is_string()) target = entry[name].get<std::string>();
    };
    text("typeOfBusiness", business.typeOfBusiness);
    text("businessId", business.businessId);
    text("tradingName", business.tradingName);
    businesses.push_back(business);
  }
  return Status::Ok();
}

// Accepts X, a capital letter or digit, I, S and eleven digits, as in XAIS12345678901: 4 + 11 = 15
// characters. The length is tested first so that the fixed positions exist.
bool ValidBusinessId(const std::string& id) {
  if (id.size() != 15 || id[0] != 'X' || id[2] != 'I' || id[3] != 'S') return false;
  if (!((id[1] >= 'A' && id[1] <= 'Z') || (id[1] >= '0' && id[1] <= '9'))) return false;
  for (std::size_t i = 4; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
  }
  return true;
}

// Needs the shared state to be prepared. It joins the current book with each closed year that
// overlaps the period, and any book that cannot be read fails the whole call. Leaving a year out
// would give figures that look complete but are too low.
Status ReadPeriodSummary(const Period& period, PeriodSummary& summary) {
  const SharedState& shared = Shared();
  CategoryMap map;
  if (const Status loaded = LoadCategories(map); !loaded) return loaded;
  // The current book stays at index 0, and closed years are added behind it. The VAT setting below
  // is read from that first book and applies to the whole summary.
  std::vector<CompanyBook> books(1);
  int record = 0;
  if (const Status read = ReadCompanyBook(".", shared.companyCode, books[0], record); !read) {
    return Status::Error("the books of company " + shared.companyCode + " cannot be read: " + read.text());
  }
  // The closed years the period reaches into, read where their year end's
  // backup keeps them, each checked whole first.
  const CompanyDetails current = GetCompanyDetails(books[0].company);
  for (const ClosedYear& year : FindClosedYears(shared.companyCode, current)) {
    // Pages 1 and 12 give the first and last day of the closed year.
    const FullDate first = FullDateOfStored(FirstDateOfPage(year.start, 1));
    const FullDate last = FullDateOfStored(LastDateOfPage(year.start, 12));
    // Skips only years wholly outside the period; one shared day is enough to be read. For a
    // period from 6 April 2026, a year ended 31 March 2026 is skipped and one ended 30 April 2026
    // is read.
    if (last < period.start || first > period.end) continue;
    const std::string name = FinancialYearName(year.start.yearStartYear, year.start.yearStartMonth);
    if (const Status sound = CheckBackup(year.backupFolder); !sound) {
      return Status::Error("the closed year " + name + " cannot be read in " + year.backupFolder + ": " +
                           sound.text());
    }
    CompanyBook book;
    if (const Status read = ReadBackupBook(year.backupFolder, shared.companyCode, book); !read) {
      return Status::Error("the closed year " + name + " cannot be read: " + read.text());
    }
    books.push_back(std::move(book));
  }
  // The pointers are taken only once the vector is complete: a later push_back could move the
  // books and leave earlier pointers dangling.
  std::vector<const CompanyBook*> pointers;
  for (const CompanyBook& book : books) pointers.push_back(&book);
  summary = BuildPeriodSummary(pointers, map, period, VatRegistered(books[0].company));
  return Status::Ok();
}

std::string ReportTitle(const std::string& taxYear, const std::string& quarter, bool calendarQuarters) {
  return "INCOME TAX UPDATE " + taxYear + " QUARTER " + quarter + (calendarQuarters ? " (CALENDAR)" : "");
}

std::vector<std::string> ReportLines(const PeriodSummary& summary) {
  std::vector<std::string> lines;
  // The label and the three amounts fill the print line: 43 + 12 + 12 + 13 = 80, the length of the
  // ruled lines below.
  constexpr std::size_t kLabel = 43;
  auto money = [](long long pence, std::size_t width = 12) { return RightAligned(Pounds(pence), width); };
  auto row = [&](const std::string& label, long long amount, long long allowable, long long disallowable) {
    lines.push_back(Fitted(label, kLabel) + money(amount) + money(allowable) + money(disallowable, 13));
  };
  auto accountLabel = [](const AccountFigure& account) {
    std::string label = "  " + Fitted(Printable(account.code), 3) + " " + Printable(account.name);
    // The percentage appears only for expenses that are not fully allowable. The label is cut to
    // 37 and the percentage takes 5, which makes 42 and leaves one blank before the amount column.
    if (IsExpense(account.category.category) && account.category.allowablePercent != 100) {
      label = Fitted(label, 37) + RightAligned(std::to_string(account.category.allowablePercent) + "%", 5);
    }
    return label;
  };
  lines.push_back("~C~(" + PeriodText(summary) + ")");
  lines.push_back("");
  lines.push_back(Fitted("", kLabel) + RightAligned("AMOUNT", 12) + RightAligned("ALLOWABLE", 12) +
                  RightAligned("DISALLOWABLE", 13));
  auto category = [&](Category each) {
    const CategoryFigure& figure = summary.Of(each);
    // A category without accounts is left out entirely. One with accounts is printed even if its
    // amount is zero, with its accounts listed below it.
    bool any = false;
    for (const AccountFigure& account : summary.accounts) any = any || account.category.category == each;
    if (!any) return;
    row(CategoryTitle(each), figure.amount, figure.amount - figure.disallowable, figure.disallowable);
    for (const AccountFigure& account : summary.accounts) {
      if (account.category.category != each) continue;
      row(accountLabel(account), account.amount, account.amount - account.disallowable, account.disallowable);
    }
  };
  lines.push_back("INCOME");
  lines.push_back("------");
  category(Category::kTurnover);
  category(Category::kOtherIncome);
  const long long income = IncomeTotal(summary);
  row("TOTAL INCOME", income, income, 0);
  lines.push_back("");
  lines.push_back("EXPENSES");
  lines.push_back("--------");
  for (int index = 0; index < kExpenseCategoryCount; ++index) category(ExpenseAt(index));
  long long expenses = 0;
  long long disallowable = 0;
  ExpenseTotals(summary, expenses, disallowable);
  row("TOTAL EXPENSES", expenses, expenses - disallowable, disallowable);
  lines.push_back(std::string(80, '-'));
  // Only allowable expenses reduce the profit: income of 5000.00 with expenses of 2000.00, of
  // which 300.00 disallowable, gives 5000.00 - 1700.00 = 3300.00.
  const long long profit = income - (expenses - disallowable);
  row("NET PROFIT (LESS ALLOWABLE EXPENSES)", profit, profit, 0);
  lines.push_back(std::string(80, '='));
  // Looked up beforehand so that the heading appears only when there is an account to put under
  // it.
  bool anyLeftOut = false;
  for (const AccountFigure& account : summary.accounts) {
    anyLeftOut = anyLeftOut || account.category.category == Category::kNotReported;
  }
  if (anyLeftOut) {
    lines.push_back("");
    lines.push_back("NOT REPORTED (money in less money out)");
    lines.push_back("------------");
    for (const AccountFigure& account : summary.accounts) {
      if (account.category.category != Category::kNotReported) continue;
      // These accounts fill only the amount column, as the split into allowable and disallowable
      // does not apply to them.
      lines.push_back(Fitted(accountLabel(account), kLabel) + money(account.amount));
    }
  }
  // The same condition as the warning in UpdateCommand, so report and update point out the gap in
  // the same cases.
  if (summary.booksBegin == 0 || summary.booksBegin > summary.period.start) {
    lines.push_back("");
    lines.push_back("NOTE! THE BOOKS BEGIN ON " +
                    (summary.booksBegin == 0 ? std::string("NO RECORDED DATE") : DottedText(summary.booksBegin)) +
                    ", AFTER THE START OF THE PERIOD.");
  }
  return lines;
}

// The first column tells the kind of row: account, category, total or result. Unlike ReportLines,
// it writes every reported category, even one without accounts; unreported money shows only in the
// account rows.
std::string ReportCsv(const PeriodSummary& summary) {
  std::string csv = CsvLine({"row", "category", "code", "name", "percent", "amount", "allowable", "disallowable"});
  // Supplies the last three of the eight columns, with the allowable part worked out as amount
  // less disallowable.
  auto amounts = [](long long amount, long long disallowable) {
    return CsvRow{PoundsText(amount), PoundsText(amount - disallowable), PoundsText(disallowable)};
  };
  for (const AccountFigure& account : summary.accounts) {
    // Code and name come from the data files and go through CsvText; the other cells are fixed
    // words or numbers. The percentage stays empty for accounts that are not expenses.
    CsvRow row{"account", CategoryName(account.category.category), CsvText(account.code), CsvText(account.name),
               IsExpense(account.category.category) ? std::to_string(account.category.allowablePercent) : ""};
    for (std::string& cell : amounts(account.amount, account.disallowable)) row.push_back(cell);
    csv += CsvLine(row);
  }
  for (Category category : AllCategories()) {
    if (category == Category::kNotReported) continue;
    const CategoryFigure& figure = summary.Of(category);
    // The empty cells for code and percent keep the row at five cells before the three amounts, in
    // line with the heading.
    CsvRow row{"category", CategoryName(category), "", CategoryTitle(category), ""};
    for (std::string& cell : amounts(figure.amount, figure.disallowable)) row.push_back(cell);
    csv += CsvLine(row);
  }
  long long expenses = 0;
  long long disallowable = 0;
  ExpenseTotals(summary, expenses, disallowable);
  const long long income = IncomeTotal(summary);
  CsvRow incomeRow{"total", "income", "", "Total income", ""};
  for (std::string& cell : amounts(income, 0)) incomeRow.push_back(cell);
  csv += CsvLine(incomeRow);
  CsvRow expenseRow{"total", "expenses", "", "Total expenses", ""};
  for (std::string& cell : amounts(expenses, disallowable)) expenseRow.push_back(cell);
  csv += CsvLine(expenseRow);
  // Must stay the same formula as in ReportLines, or the printed report and the CSV would
  // disagree. A loss comes out negative.
  const long long profit = income - (expenses - disallowable);
  csv += CsvLine({"result", "profit", "", "Net profit", "", PoundsText(profit), PoundsText(profit), PoundsText(0)});
  return csv;
}

}  // namespace cashbook::itsa
