/*
 * Turns the command line into an Options value and writes the usage and help texts. One table
 * holds each option's names, argument, group, help words and action; ParseOptions looks an
 * argument up there and calls its action, and WriteHelp prints the same rows. Actions judge one
 * value by itself, while CheckOptionCombinations judges the options together once all are read.
 * The order of those checks matters, because the Making Tax Digital commands take options out of
 * the report request before the report's own checks look at it.
 */
#include "programs/cashbook/options.h"

#include <cctype>
#include <cstdlib>
#include <iomanip>
#include <ostream>

#include "common/closed_years.h"
#include "common/schedule.h"
#include "services/dates.h"

#ifndef CASHBOOK_VERSION
#error "CASHBOOK_VERSION comes from the build (the project's version)"
#endif

namespace cashbook {
namespace {

// A calendar date YYYY-MM-DD from 1950 to 2049, the years the two-digit
// dates of the books can hold.
bool ParseDate(const std::string& text, platform::CalendarDate& date) {
  // Read into a local first, so the caller's date is unchanged when the text is refused.
  // 2049-12-31 passes and 2050-01-01 does not.
  CalendarDate read;
  if (!ParseIsoDate(text, read) || read.year < 1950 || read.year > 2049) return false;
  date = read;
  return true;
}

// Row actions.  Most options only keep their value; a member pointer
// names where.
template <std::string Options::*member>
Status Keep(Options& options, const std::string&, const std::string& value) {
  // An option given twice keeps its last value, as the assignment replaces the first one. Whether
  // the value makes sense is left to the code that uses it.
  options.*member = value;
  return Status::Ok();
}

// The same for a member of the report request. Values are not checked here because the option may
// belong to a Making Tax Digital command instead: --selection is judged by FinishMtdVatOptions or,
// for a report, by ValidateReportRequest.
template <std::string ReportRequest::*member>
Status KeepReport(Options& options, const std::string&, const std::string& value) {
  options.report.*member = value;
  return Status::Ok();
}

// For options without an argument. Nothing sets the member back to false, so repeating the option
// changes nothing.
template <bool Options::*member>
Status Switch(Options& options, const std::string&, const std::string&) {
  options.*member = true;
  return Status::Ok();
}

// The company setup options are kept as given, in order: the setup
// command checks them together.
Status KeepSetup(Options& options, const std::string& name, const std::string& value) {
  // Entries are added and not replaced, so two --bank options give two accounts in the order
  // typed. A list that is not empty also tells the later checks that this is a setup run.
  options.setup.emplace_back(name, value);
  return Status::Ok();
}

// An empty name is refused here because it could not be told from a missing --home later, as
// happens with a shell variable that is not set.
Status SetHome(Options& options, const std::string&, const std::string& value) {
  if (value.empty()) return Status::Error("--home needs a folder (it was given an empty name)");
  options.home = value;
  return Status::Ok();
}

// dateGiven records that the option was used, which the date itself cannot show; CheckRunOptions
// needs it to refuse --date without --headless.
Status SetDate(Options& options, const std::string&, const std::string& value) {
  if (!ParseDate(value, options.date)) return Status::Error("--date needs a date YYYY-MM-DD");
  options.dateGiven = true;
  return Status::Ok();
}

// Splits at the first colon: "vatwork:b" gives the program VATWORK and the code "b", as only the
// program name is put in capitals. Without a colon the whole text is the program and runCode keeps
// its value. The cast to unsigned char is needed because std::toupper is undefined for negative
// values.
Status SetRun(Options& options, const std::string&, const std::string& value) {
  const auto colon = value.find(':');
  options.runProgram = value.substr(0, colon);
  if (colon != std::string::npos) options.runCode = value.substr(colon + 1);
  for (char& c : options.runProgram) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Status::Ok();
}

// 0 means "no company given" in the checks below, so it cannot be accepted as a number. `end`
// shows how far the digits went: "abc" stops at the start and "12x" before the x, and both are
// refused. A number too large for long comes back as the largest or smallest long and fails the
// range test.
Status SetCompany(Options& options, const std::string&, const std::string& value) {
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0' || parsed < 1 || parsed > 30000) {
    return Status::Error("--company needs a company number from 1");
  }
  options.company = static_cast<int>(parsed);
  return Status::Ok();
}

// Exactly one character from 1 to 5, so the subtraction gives the number directly: '3' - '0' is 3.
// "03" is refused for its length, and 0 remains the mark for an option not given.
Status SetAccount(Options& options, const std::string&, const std::string& value) {
  if (value.size() != 1 || value[0] < '1' || value[0] > '5') {
    return Status::Error("--account needs a bank account number from 1 to 5");
  }
  options.account = value[0] - '0';
  return Status::Ok();
}

// Serves both options and tells them apart by the name. The flag is needed beside the value
// because one of the two values may equal the default; a second use of either option is refused.
Status SetPostedBefore(Options& options, const std::string& name, const std::string&) {
  if (options.postedBeforeGiven) return Status::Error("--skip-posted and --again cannot be given together");
  options.postedBefore = name == "--again" ? txentry::PostedBefore::kAgain : txentry::PostedBefore::kSkip;
  options.postedBeforeGiven = true;
  return Status::Ok();
}

// The parsed date only proves that the text is a real calendar day. The text itself is kept, and
// an empty one means that --until was not given.
Status SetUntil(Options& options, const std::string&, const std::string& value) {
  CalendarDate date;
  if (!ParseIsoDate(value, date)) return Status::Error("--until needs a date YYYY-MM-DD");
  options.until = value;
  return Status::Ok();
}

// The two numbers are read only for the check and then dropped. The text is kept and is copied
// into the report request at the end of CheckOptionCombinations.
Status SetYear(Options& options, const std::string&, const std::string& value) {
  int startYear = 0;
  int startMonth = 0;
  if (!ParseFinancialYearOption(value, startYear, startMonth)) {
    return Status::Error("--year needs the first month of a financial year, YYYY-MM (e.g. 2025-04)");
  }
  options.year = value;
  return Status::Ok();
}

// Needs a function of its own because Switch takes a member of Options itself, and this flag lies
// in the report request inside it.
Status SetMarkFiled(Options& options, const std::string&, const std::string&) {
  options.report.markFiled = true;
  return Status::Ok();
}

// The Making Tax Digital options are read by their commands' own
// parsers, handed the option as a command line of its own.
template <typename Parse>
Status Delegated(Parse parse, const std::string& name, const std::string& value, bool hasValue) {
  // The parsers expect writable, null-terminated strings, so name and value are copied into locals
  // that live for the length of the call. `--from 2025-04-01` becomes three arguments and `--yes`
  // two, with `i` on the option in both cases. Where the parser leaves `i` is dropped, as
  // ParseOptions has already moved its own index past the value.
  std::string nameText = name;
  std::string valueText = value;
  char program[] = "cashbook";
  char* argv[] = {program, nameText.data(), valueText.data(), nullptr};
  int i = 1;
  return parse(hasValue ? 3 : 2, argv, i);
}

// Whether there is a value is read from the table and not from the text, because an empty value is
// still a value: `--from ""` must be handed on with three arguments.
Status SetMtdVat(Options& options, const std::string& name, const std::string& value) {
  const OptionRow* row = FindOption(name);
  return Delegated([&](int argc, char** argv, int& i) {
    return ParseMtdVatArgument(argc, argv, i, options.mtdVat);
  }, name, value, row != nullptr && !row->argument.empty());
}

// Works like SetMtdVat but fills the income tax request. Its rows cover both the commands and the
// options that --report itsa shares with them.
Status SetItsa(Options& options, const std::string& name, const std::string& value) {
  const OptionRow* row = FindOption(name);
  return Delegated([&](int argc, char** argv, int& i) {
    return itsa::ParseOption(argc, argv, i, options.itsa);
  }, name, value, row != nullptr && !row->argument.empty());
}

// Fills the part that the commands share. It reaches their own requests only in
// CheckMtdCommandOptions, so these options may stand before or after the command.
Status SetMtdShared(Options& options, const std::string& name, const std::string& value) {
  const OptionRow* row = FindOption(name);
  return Delegated([&](int argc, char** argv, int& i) {
    return ParseMtdOption(argc, argv, i, options.mtd);
  }, name, value, row != nullptr && !row->argument.empty());
}

using enum OptionGroup;

const std::vector<OptionRow>& Rows() {
  static const std::vector<OptionRow> rows = {
      // General
      {{"--home"}, "DIR", kGeneral, "the installation folder (default: $XDG_DATA_HOME/cashbook)", SetHome},
      {{"--demo"}, "", kGeneral, "the demo installation, made on first use", Switch<&Options::demo>},
      {{"--mono"}, "", kGeneral, "behave as on a monochrome display adapter", Switch<&Options::mono>},
      {{"--printer-out"}, "FILE", kGeneral, "the printer is FILE (appended) and printing is on",
       Keep<&Options::printerOut>},
      {{"--run"}, "PROGRAM[:CODE]", kGeneral, "start a function program directly, with the function code CODE",
       SetRun},
      {{"--company"}, "N", kGeneral, "the company by its number, from 1", SetCompany},
      {{"--year"}, "YYYY-MM", kGeneral, "the financial year that starts in that month (a closed year is read)",
       SetYear},
      {{"--help", "-h"}, "", kGeneral, "show this help and end", Switch<&Options::help>},
      {{"--version"}, "", kGeneral, "show the version and end", Switch<&Options::version>},
      // Runs without a terminal
      {{"--headless"}, "", kHeadless, "no terminal: the keys come from a key script", Switch<&Options::headless>},
      {{"--keys"}, "FILE", kHeadless, "the key script of a headless run", Keep<&Options::keysFile>},
      {{"--screen-out"}, "FILE", kHeadless, "append the screens the key script records (and the last) to FILE",
       Keep<&Options::screenOut>},
      {{"--date"}, "YYYY-MM-DD", kHeadless, "the date of a headless run (default: the system date)", SetDate},
      // Statement import and posting
      {{"--import-statement"}, "FILE", kPosting,
       "match a bank statement file (CSV, OFX, QIF, CAMT.053) to the books", Keep<&Options::importStatement>},
      {{"--account"}, "A", kPosting, "bank account 1 to 5 (statement import, unpresented report)", SetAccount},
      {{"--profile"}, "NAME", kPosting, "the CSV profile of STATEMENT.PRF to read it with (default: generic)",
       Keep<&Options::profile>},
      {{"--unmatched-out"}, "FILE", kPosting, "write the statement lines not found in the books as a --post file",
       Keep<&Options::unmatchedOut>},
      {{"--post"}, "FILE", kPosting, "post the receipts and payments of a CSV file", Keep<&Options::postFile>},
      {{"--skip-posted"}, "", kPosting, "post only the rows not posted before", SetPostedBefore},
      {{"--again"}, "", kPosting, "post every row, also those posted before", SetPostedBefore},
      {{"--post-due"}, "", kPosting, "post the standing orders and direct debits due", Switch<&Options::postDue>},
      {{"--until"}, "YYYY-MM-DD", kPosting, "--post-due: the last day an order may fall due (default: today)",
       SetUntil},
      // Company setup
      {{"--new-company"}, "CODE", kSetup, "set up a company with the code CODE (four letters or digits)",
       KeepSetup},
      {{"--company-details"}, "CODE", kSetup, "change the details of company CODE", KeepSetup},
      {{"--remove-company"}, "CODE", kSetup, "back company CODE up into BACKUP/ and remove it", KeepSetup},
      {{"--name"}, "NAME", kSetup, "the company's name (30 characters)", KeepSetup},
      {{"--bank"}, "NAME[=OPENING]", kSetup, "the next bank account and its opening balance (up to five)",
       KeepSetup},
      {{"--cash"}, "NAME[=OPENING]", kSetup, "the next cash account and its opening balance (up to five)",
       KeepSetup},
      {{"--year-start"}, "YYYY-MM", kSetup, "the month in which the financial year starts", KeepSetup},
      {{"--vat-number"}, "NNNNNNNNN|none", kSetup, "the VAT registration number (none removes it)", KeepSetup},
      {{"--vat-registered"}, "Y|N", kSetup, "whether the company is VAT registered", KeepSetup},
      {{"--chart"}, "FILE", kSetup, "the chart of nominal accounts from a chart file", KeepSetup},
      {{"--chart-from"}, "CODE", kSetup, "the chart of nominal accounts of another company", KeepSetup},
      {{"--transfer-accounts"}, "OUT,IN", kSetup, "the nominal accounts of the two halves of a transfer",
       KeepSetup},
      // Backups
      {{"--list-backups"}, "", kBackups, "list the backups in BACKUP/ and the closed years they hold",
       Switch<&Options::listBackups>},
      {{"--restore"}, "BACKUP", kBackups, "put a backup back", Keep<&Options::restore>},
      // Checks and reports
      {{"--check"}, "", kChecksAndReports, "the integrity check, reporting without repairing",
       Switch<&Options::check>},
      {{"--all"}, "", kChecksAndReports, "--check every company", Switch<&Options::allCompanies>},
      {{"--report"}, "NAME", kChecksAndReports,
       "write a report: vat, history, nominal, vat-return, journal, find, unpresented, itsa",
       KeepReport<&ReportRequest::name>},
      {{"--format"}, "FORMAT", kChecksAndReports, "text (default), csv, pdf or json",
       KeepReport<&ReportRequest::format>},
      {{"--output"}, "FILE", kChecksAndReports, "write the report to FILE (default and -: standard output)",
       KeepReport<&ReportRequest::output>},
      {{"--selection"}, "K", kChecksAndReports, "vat, vat-return: the VAT report selection 1 to 13",
       KeepReport<&ReportRequest::selection>},
      {{"--period-key"}, "KEY", kChecksAndReports, "vat-return: HMRC's period key of the return",
       KeepReport<&ReportRequest::periodKey>},
      {{"--mark-filed"}, "", kChecksAndReports, "vat-return: then mark the period filed", SetMarkFiled},
      {{"--code"}, "CODE", kChecksAndReports, "history: the account code, or a pattern with ? (default \?\?\?)",
       KeepReport<&ReportRequest::code>},
      {{"--dated"}, "[=<>]DDMMYY", kChecksAndReports, "history: the entries of, before or after a date",
       KeepReport<&ReportRequest::date>},
      {{"--pages"}, "all|current|FIRST-LAST", kChecksAndReports, "history: the pages searched",
       KeepReport<&ReportRequest::pages>},
      {{"--payee"}, "TEXT", kChecksAndReports, "find: entries whose payee or source holds TEXT",
       KeepReport<&ReportRequest::payee>},
      {{"--amount"}, "N", kChecksAndReports, "find: entries (or split lines) of N pounds",
       KeepReport<&ReportRequest::amount>},
      {{"--reference"}, "TEXT", kChecksAndReports, "find: entries whose reference holds TEXT",
       KeepReport<&ReportRequest::reference>},
      // Making Tax Digital
      {{"--mtd-login"}, "", kMtd, "sign the company in to HMRC (OAuth in a web browser)", SetMtdShared},
      {{"--mtd-base-url"}, "URL", kMtd, "HMRC's API address (default: the live service or the settings')",
       SetMtdShared},
      {{"--mtd-auth-url"}, "URL", kMtd, "the sign-in pages' address (default: follows --mtd-base-url)",
       SetMtdShared},
      {{"--mtd-port"}, "P", kMtd, "--mtd-login: the port on 127.0.0.1 the sign-in comes back to", SetMtdShared},
      {{"--mtd-no-browser"}, "", kMtd, "--mtd-login: print the address only, open no web browser", SetMtdShared},
      {{"--mtd-obligations"}, "", kMtd, "list HMRC's VAT periods of the company", SetMtdVat},
      {{"--from"}, "YYYY-MM-DD", kMtd, "--mtd-obligations: the first day (with --to)", SetMtdVat},
      {{"--to"}, "YYYY-MM-DD", kMtd, "--mtd-obligations: the last day (with --from)", SetMtdVat},
      {{"--status"}, "O|F", kMtd, "--mtd-obligations: open or fulfilled periods only", SetMtdVat},
      {{"--mtd-submit-vat"}, "", kMtd, "send the VAT return of --selection K as --period-key KEY", SetMtdVat},
      {{"--yes"}, "", kMtd, "--mtd-submit-vat: send without asking", SetMtdVat},
      {{"--mtd-itsa-update"}, "", kMtd, "send the income tax quarterly update of the self-employment", SetItsa},
      {{"--mtd-businesses"}, "", kMtd, "list the business ids HMRC holds for --nino", SetItsa},
      {{"--tax-year"}, "YYYY-YY", kMtd, "--mtd-itsa-update, --report itsa: the tax year (e.g. 2026-27)", SetItsa},
      {{"--quarter"}, "1..4", kMtd, "--mtd-itsa-update, --report itsa: the quarter of the tax year", SetItsa},
      {{"--calendar-quarters"}, "", kMtd, "quarters from 1 April (to 30 June ...) instead of 6 April", SetItsa},
      {{"--nino"}, "NINO", kMtd, "the National Insurance number of the sole trader", SetItsa},
      {{"--business-id"}, "ID", kMtd, "--mtd-itsa-update: HMRC's id of the business", SetItsa},
      {{"--dry-run"}, "", kMtd, "--mtd-itsa-update: write the body to --output, send nothing", SetItsa},
  };
  return rows;
}

// Used for the usage text only; the parser does not read it. A new option therefore needs a row in
// the table to work and an entry here to appear in the usage. Each string is one printed line, and
// the strings after the first are continuation lines.
const CommandForm kForms[] = {
    {{"[--home DIR | --demo] [--mono]",
      "[--headless --keys FILE [--screen-out FILE] [--date YYYY-MM-DD]]",
      "[--printer-out FILE]",
      "[--run PROGRAM[:CODE] --company N [--year YYYY-MM]]"}},
    {{"[--home DIR | --demo] --company N --import-statement FILE",
      "--account A [--profile NAME] [--unmatched-out FILE]"}},
    {{"[--home DIR | --demo] --company N --post FILE [--skip-posted | --again]"}},
    {{"[--home DIR | --demo] --company N --post-due [--until YYYY-MM-DD]"}},
    {{"[--home DIR] --list-backups | --restore BACKUP"}},
    {{"[--home DIR] --new-company CODE --name NAME",
      "[--bank \"NAME[=OPENING]\"]... [--cash \"NAME[=OPENING]\"]...",
      "[--year-start YYYY-MM] [--vat-number NNNNNNNNN]",
      "[--chart FILE | --chart-from CODE] [--transfer-accounts OUT,IN]"}},
    {{"[--home DIR] --company-details CODE [--name NAME]",
      "[--vat-number NNNNNNNNN|none] [--vat-registered Y|N]",
      "[--year-start YYYY-MM] [--transfer-accounts OUT,IN]"}},
    {{"[--home DIR] --remove-company CODE"}},
    {{"[--home DIR] --check [--company N [--year YYYY-MM] | --all]"}},
    {{"[--home DIR] --company N --report NAME [--format text|csv|pdf|json]",
      "[--output FILE] [--year YYYY-MM] [--selection K] [--period-key KEY [--mark-filed]]",
      "[--code CODE] [--dated [=<>]DDMMYY] [--pages all|current|FIRST-LAST] [--account A]",
      "[--payee TEXT] [--amount N] [--reference TEXT]"}},
    {{"[--home DIR] --company N --mtd-login [--mtd-base-url URL] [--mtd-auth-url URL]",
      "[--mtd-port P] [--mtd-no-browser]"}},
    {{"[--home DIR] --company N --mtd-obligations",
      "[--from YYYY-MM-DD --to YYYY-MM-DD] [--status O|F] [--format text|csv]"}},
    {{"[--home DIR] --company N --mtd-submit-vat --selection K --period-key KEY [--yes]"}},
    {{"[--home DIR] --company N --mtd-itsa-update --tax-year YYYY-YY",
      "--quarter 1..4 [--calendar-quarters] --nino NINO --business-id ID",
      "[--dry-run [--output FILE]]"}},
    {{"[--home DIR] --company N --mtd-businesses --nino NINO"}},
    {{"--help | --version"}},
};

// The options that need, exclude or complete one another, one family each,
// checked in this order so that a line with several faults names the same
// one every time.
Status CheckRunOptions(const Options& options) {
  if (options.headless && options.keysFile.empty()) return Status::Error("--headless needs --keys FILE");
  // The message names the first setup option that was typed, since a setup run has no single
  // command name.
  if (!options.setup.empty() && (options.demo || options.headless || !options.runProgram.empty())) {
    return Status::Error(options.setup.front().first + " runs on its own (with --home)");
  }
  if (options.dateGiven && !options.headless) {
    return Status::Error("--date needs --headless (the terminal shows the system date)");
  }
  // 0 stands for a company not given, here and in the checks that follow.
  if (!options.runProgram.empty() && options.company == 0) return Status::Error("--run needs --company N");
  return Status::Ok();
}

Status CheckPostingOptions(const Options& options) {
  if (!options.importStatement.empty() && (options.company == 0 || options.account == 0)) {
    return Status::Error("--import-statement needs --company N and --account A");
  }
  if (!options.until.empty() && !options.postDue) return Status::Error("--until goes with --post-due");
  // Requires the company and shuts out the other kinds of run in one condition, so one message
  // covers both faults.
  if (options.postDue && (options.company == 0 || !options.postFile.empty() || !options.runProgram.empty() ||
                          options.headless || !options.setup.empty() || !options.importStatement.empty())) {
    return Status::Error("--post-due needs --company N and runs on its own");
  }
  if (!options.postFile.empty() && options.company == 0) return Status::Error("--post needs --company N");
  if (options.postedBeforeGiven && options.postFile.empty()) {
    return Status::Error("--skip-posted and --again go with --post");
  }
  // The company is not tested again, because a --post without one has already been refused above.
  if (!options.postFile.empty() && (!options.runProgram.empty() || options.headless || !options.setup.empty() ||
                                    !options.importStatement.empty())) {
    return Status::Error(
        "--post runs on its own, without --run, --headless, --import-statement or the company setup options");
  }
  // Reached by runs without a statement import. --account is still allowed there when a report is
  // named, as the unpresented report uses it, but --profile and --unmatched-out are not.
  if (options.importStatement.empty() &&
      (!options.profile.empty() || !options.unmatchedOut.empty() ||
       (options.account != 0 && options.report.name.empty()))) {
    return Status::Error(
        "--account goes with --import-statement or --report, --profile and --unmatched-out with "
        "--import-statement");
  }
  return Status::Ok();
}

Status CheckCheckAndReportOptions(const Options& options) {
  if (options.listBackups && !options.restore.empty()) {
    return Status::Error("--list-backups and --restore cannot be given together");
  }
  if (options.check && !options.report.name.empty()) {
    return Status::Error("--check and --report cannot be given together");
  }
  if (options.check && options.allCompanies && options.company != 0) {
    return Status::Error("--check takes --company N or --all, not both");
  }
  // With neither a company nor --all there is nothing to check. After this test, a check without a
  // company is known to be one of every company, which CheckYearOption relies on.
  if (options.check && !options.allCompanies && options.company == 0) {
    return Status::Error("--check needs --company N or --all");
  }
  const ReportRequest& report = options.report;
  // Has to run after the Making Tax Digital commands have taken over their options, or
  // `--mtd-obligations --format csv` would be refused here. The format is compared with its
  // default, so an explicit `--format text` passes without a report.
  if (report.name.empty() && (report.format != "text" || !report.output.empty() || !report.selection.empty() ||
                              !report.periodKey.empty() || !report.code.empty() || !report.date.empty() ||
                              !report.pages.empty() || !report.account.empty() || report.markFiled ||
                              !report.payee.empty() || !report.amount.empty() || !report.reference.empty())) {
    return Status::Error("--format, --output and the report options need --report NAME");
  }
  return Status::Ok();
}

// The Making Tax Digital commands: the shared options go with one of
// them and reach each; each command takes its own options over (the
// VAT commands --selection, --period-key and --format, income tax
// --output) and runs on its own.
Status CheckMtdCommandOptions(Options& options) {
  // The screens' Making Tax Digital entry and the VAT return's H reach
  // HMRC too, so a run of the screens takes the shared options as well.
  const bool screens = options.setup.empty() && options.importStatement.empty() && options.postFile.empty() &&
                       !options.postDue && !options.check && options.report.name.empty() &&
                       !options.listBackups && options.restore.empty();
  // CheckMtdOptions is told of a command also for a plain run of the screens, so `--mtd-base-url
  // URL` is accepted there but not beside --check or --post, for example.
  const bool withCommand = screens || options.mtdVat.Given() || options.itsa.command != itsa::Command::kNone;
  if (Status checked = CheckMtdOptions(options.mtd, options.company, withCommand); !checked) return checked;
  // Copied once the whole line is read. Both requests get the same connection options, whichever
  // command was given.
  options.mtdVat.connection = options.mtd.connection;
  options.itsa.connection = options.mtd.connection;
  // Called even when no VAT command was given, because it is also what refuses a lone --from or
  // --yes. With a command it empties the report request, so it must come before the checks of the
  // report options.
  if (Status finished = FinishMtdVatOptions(options.mtdVat, options.report, options.company); !finished) {
    return finished;
  }
  // The report options were already judged by FinishMtdVatOptions; this covers the remaining kinds
  // of run. --year is refused too, as these commands have their own ways to choose the period.
  if (options.mtdVat.Given() && (options.headless || !options.runProgram.empty() || !options.setup.empty() ||
                                 !options.importStatement.empty() || !options.postFile.empty() ||
                                 options.postDue || options.check || options.listBackups ||
                                 !options.restore.empty() || !options.year.empty())) {
    return Status::Error("--mtd-obligations and --mtd-submit-vat run on their own (with --home and --company)");
  }
  return itsa::FinishOptions(options.itsa, options.report, options.company);
}

Status CheckYearOption(const Options& options) {
  if (options.year.empty()) return Status::Ok();
  // The year only has a meaning for something that reads the books: a report, a check or a program
  // started directly.
  if (options.report.name.empty() && !options.check && options.runProgram.empty()) {
    return Status::Error("--year goes with --report, --check or --run");
  }
  // The checks before this one let --check without a company pass only together with --all, so
  // company 0 means all companies here.
  if (options.check && options.company == 0) return Status::Error("--year goes with --check --company N, not --all");
  // The function code is passed along with the program name, because the answer may depend on
  // both.
  if (!options.runProgram.empty() && !ProgramReadsClosedYear(options.runProgram, options.runCode)) {
    return Status::Error(
        "--year goes with the programs that only read: BKVERIFY (the check), VATWORK (the VAT report), "
        "NOMHIST, NOMREPT and VATRETN");
  }
  return Status::Ok();
}

// The option as the man page and --help write it: "--home DIR".
std::string OptionText(const OptionRow& row) {
  // Joins several names with commas, so the help option reads "--help, -h". The argument follows
  // once, after the last name.
  std::string text;
  for (std::string_view name : row.names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  if (!row.argument.empty()) text += " " + std::string(row.argument);
  return text;
}

}  // namespace

// A view of the table and not a copy; it stays valid because the table is neither changed nor
// destroyed before the program ends.
std::span<const OptionRow> OptionTable() { return Rows(); }

// Compares whole names, so neither a shortened name nor "--home=DIR" is found. The result is null
// for an unknown name and otherwise points into the table, where it stays valid.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : Rows()) {
    for (std::string_view rowName : row.names) {
      if (rowName == name) return &row;
    }
  }
  return nullptr;
}

std::string_view OptionGroupHeading(OptionGroup group) {
  switch (group) {
    case kGeneral: return "General";
    case kHeadless: return "Runs without a terminal";
    case kPosting: return "Statement import and posting";
    case kSetup: return "Company setup";
    case kBackups: return "Backups";
    case kChecksAndReports: return "Checks and reports";
    case kMtd: return "Making Tax Digital";
  }
  // Reached only for a value outside the enumeration. Having no default case lets the compiler
  // warn when a new group lacks a heading.
  return "";
}

std::span<const CommandForm> CommandForms() { return kForms; }

// Works from left to right and stops at the first fault, so `options` may be partly filled when an
// error is returned. argv[0], the program's name, is skipped.
Status ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return Status::Error("unknown argument " + name);
    std::string value;
    if (!row->argument.empty()) {
      // The next argument is taken as the value whatever it looks like: in `--keys --demo` the key
      // script is named "--demo". Only the end of the line counts as a missing value.
      if (i + 1 >= argc) return Status::Error(name + " needs a value");
      value = argv[++i];
    }
    // The action gets the name as typed, which functions that serve several rows need to tell them
    // apart.
    if (Status applied = row->apply(options, name, value); !applied) return applied;
    // Shown at once, whatever follows.
    if (options.help || options.version) return Status::Ok();
  }
  // Combinations are judged only here, so the options may come in any order. A line with --help or
  // --version has already returned and is not checked.
  return CheckOptionCombinations(options);
}

Status CheckOptionCombinations(Options& options) {
  // These two only read the options and so fit one list of function pointers. The Making Tax
  // Digital check changes them and is called separately below.
  for (Status (*check)(const Options&) : {CheckRunOptions, CheckPostingOptions}) {
    if (Status status = check(options); !status) return status;
  }
  // Must stay between the two lists. In `--mtd-submit-vat --selection 3` the selection is first
  // read as a report option, and the next checks would refuse it for want of --report if it had
  // not been moved.
  if (Status status = CheckMtdCommandOptions(options); !status) return status;
  for (Status (*check)(const Options&) : {CheckCheckAndReportOptions, CheckYearOption}) {
    if (Status status = check(options); !status) return status;
  }
  // Done after the Making Tax Digital check, which may reset the whole report request and would
  // wipe out a year set earlier.
  if (!options.year.empty()) options.report.year = options.year;
  if (options.allCompanies && !options.check) return Status::Error("--all goes with --check");
  if (!options.report.name.empty()) {
    // The report is validated last, when it is complete: company and account are kept in Options
    // while the line is read and are copied over here. The account is a number there and text in
    // the report, and 0 is not copied because it means not given.
    options.report.company = options.company;
    if (options.account != 0) options.report.account = std::to_string(options.account);
    if (Status valid = ValidateReportRequest(options.report); !valid) return valid;
  }
  return Status::Ok();
}

// The text is a macro set by the build; the #error near the top stops a build that does not define
// it.
std::string_view PackageVersion() { return CASHBOOK_VERSION; }

void WriteUsage(std::ostream& out) {
  bool first = true;
  for (const CommandForm& form : kForms) {
    for (std::size_t line = 0; line < form.lines.size(); ++line) {
      // All three beginnings are 16 characters wide, so the forms and their continuation lines
      // start in the same column. Only the very first line carries "usage:".
      out << (line > 0 ? "                " : first ? "usage: cashbook " : "       cashbook ") << form.lines[line]
          << "\n";
    }
    first = false;
  }
}

void WriteHelp(std::ostream& out) {
  WriteUsage(out);
  constexpr std::size_t kColumn = 30;  // where the help lines start
  constexpr std::size_t kWidth = 80;
  // The groups are named one by one to fix their order in the help. A new group has to be added
  // here as well, or its options would work but not be listed.
  for (OptionGroup group : {kGeneral, kHeadless, kPosting, kSetup, kBackups, kChecksAndReports, kMtd}) {
    out << "\n" << OptionGroupHeading(group) << ":\n";
    for (const OptionRow& row : Rows()) {
      if (row.group != group) continue;
      std::string line = "  " + OptionText(row);
      // At least two blanks must fit between the option and its help. "  --printer-out FILE" has
      // 20 characters and shares its line, while "  --pages all|current|FIRST-LAST" has 32, so it
      // is printed alone and its help starts on the next line.
      if (line.size() + 2 > kColumn) {
        out << line << "\n";
        line.clear();
      }
      // The help words from the column on, wrapped at the width.
      bool hasWords = false;
      for (std::size_t start = 0; start < row.help.size();) {
        std::size_t end = row.help.find(' ', start);
        if (end == std::string_view::npos) end = row.help.size();
        const std::string_view word = row.help.substr(start, end - start);
        // The 1 is the blank before the word. On a line of 74 characters a word of 5 letters still
        // fits, making 80, and one of 6 moves to the next line. A line without words yet is never
        // broken, so an overlong word cannot leave an empty line behind.
        if (hasWords && line.size() + 1 + word.size() > kWidth) {
          out << line << "\n";
          line.clear();
          hasWords = false;
        }
        if (hasWords) {
          line += ' ';
        } else {
          // Pads to column 30 in both cases: behind a short option on its first line, and from
          // nothing on each wrapped line, which gives the help its even left edge.
          line.resize(kColumn, ' ');
        }
        line += word;
        hasWords = true;
        // Steps over the blank. After the last word this lies past the end of the text, which ends
        // the loop.
        start = end + 1;
      }
      // Writes what the loop left unfinished: the last line of words, or the option alone if it
      // has no help text.
      out << line << "\n";
    }
  }
  out << "\nSee cashbook(1) for every form, the key scripts and the exit statuses.\n";
}

}  // namespace cashbook
