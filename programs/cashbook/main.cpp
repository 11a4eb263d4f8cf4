// The cashbook executable: starts the package on an installation, in the
// terminal or headless from a key script.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "common/closed_years.h"
#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/demo_installation.h"
#include "common/installation.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/statement_import.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/escaped_text.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "platform/output_target.h"
#include "platform/printer.h"
#include "platform/snapshot.h"
#include "platform/terminal.h"
#include "programs/cashbook/runner.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/cashbook/mtd_vat_commands.h"
#include "programs/vatwork/mtd_vat.h"
#include "programs/cashbook/mtd_itsa_commands.h"
#include "programs/cashbook/mtd_options.h"
#include "programs/setuppgm/setup_command.h"
#include "programs/txentry/post_file.h"
#include "common/schedule.h"

namespace {

using namespace cashbook;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: cashbook [--home DIR | --demo] [--mono]\n"
    "                [--headless --keys FILE [--screen-out FILE] [--date YYYY-MM-DD]]\n"
    "                [--printer-out FILE]\n"
    "                [--run PROGRAM[:CODE] --company N [--year YYYY-MM]]\n"
    "       cashbook [--home DIR | --demo] --company N --import-statement FILE\n"
    "                --account A [--profile NAME] [--unmatched-out FILE]\n"
    "       cashbook [--home DIR | --demo] --company N --post FILE [--skip-posted | --again]\n"
    "       cashbook [--home DIR | --demo] --company N --post-due [--until YYYY-MM-DD]\n"
    "       cashbook [--home DIR] --list-backups | --restore BACKUP\n"
    "       cashbook [--home DIR] --new-company CODE --name NAME\n"
    "                [--bank \"NAME[=OPENING]\"]... [--cash \"NAME[=OPENING]\"]...\n"
    "                [--year-start YYYY-MM] [--vat-number NNNNNNNNN]\n"
    "                [--chart FILE | --chart-from CODE] [--transfer-accounts OUT,IN]\n"
    "       cashbook [--home DIR] --company-details CODE [--name NAME]\n"
    "                [--vat-number NNNNNNNNN|none] [--vat-registered Y|N]\n"
    "                [--year-start YYYY-MM] [--transfer-accounts OUT,IN]\n"
    "       cashbook [--home DIR] --remove-company CODE\n"
    "       cashbook [--home DIR] --check [--company N [--year YYYY-MM] | --all]\n"
    "       cashbook [--home DIR] --company N --report NAME [--format text|csv|pdf|json]\n"
    "                [--output FILE] [--year YYYY-MM] [--selection K] [--period-key KEY [--mark-filed]]\n"
    "                [--code CODE] [--dated [=<>]DDMMYY] [--pages all|current|FIRST-LAST] [--account A]\n"
    "                [--payee TEXT] [--amount N] [--reference TEXT]\n"
    "       cashbook [--home DIR] --company N --mtd-obligations\n"
    "                [--from YYYY-MM-DD --to YYYY-MM-DD] [--status O|F] [--format text|csv]\n"
    "       cashbook [--home DIR] --company N --mtd-submit-vat --selection K --period-key KEY [--yes]\n"
    "       cashbook [--home DIR] --company N --mtd-login [--mtd-base-url URL] [--mtd-auth-url URL]\n"
    "                [--mtd-port P] [--mtd-no-browser]\n";

struct Options {
  std::string home;
  bool demo = false;
  bool headless = false;
  bool mono = false;
  std::string keysFile;
  bool dateGiven = false;
  platform::CalendarDate date;  // headless: the run's date
  std::string screenOut;
  std::string printerOut;
  std::string runProgram;
  std::string runCode;
  int company = 0;
  bool listBackups = false;
  std::string restore;  // a backup to put back
  SetupArguments setup;  // --new-company and its options, in order
  std::string importStatement;  // a bank statement file to import
  int account = 0;
  std::string profile;
  std::string unmatchedOut;  // the lines not in the books, as a --post file
  std::string postFile;  // a CSV file of entries to post
  txentry::PostedBefore postedBefore = txentry::PostedBefore::kRefuse;
  bool postedBeforeGiven = false;
  bool postDue = false;  // the standing orders and direct debits due
  std::string until;     // --until: the last date they may fall due
  bool check = false;   // the integrity check that only reports
  bool allCompanies = false;
  ReportRequest report;  // --report and its options
  std::string year;      // --year: the financial year to read, by its first month
  MtdVatRequest mtdVat;  // --mtd-obligations, --mtd-submit-vat and their options
  itsa::Options itsa;    // --mtd-itsa-update, --mtd-businesses and their options
  MtdCommandLine mtd;    // Making Tax Digital: --mtd-login and the shared MTD options
};

std::string DefaultHome(bool demo) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (dataHome != nullptr && *dataHome != '\0') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : ".") / ".local" / "share";
  }
  return (base / (demo ? "cashbook-demo" : "cashbook")).string();
}

// A calendar date YYYY-MM-DD from 1950 to 2049, the years the two-digit
// dates of the books can hold.
bool ParseDate(const std::string& text, platform::CalendarDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1950 || year > 2049 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month == 2 && day == 29 && !leap) return false;
  date = {year, month, day};
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      target = argv[++i];
      return true;
    };
    if (ParseMtdVatArgument(argc, argv, i, options.mtdVat, error)) {
      if (!error.empty()) return false;
    } else if (arg == "--home") {
      if (!value(options.home)) return false;
      if (options.home.empty()) {
        error = "--home needs a folder (it was given an empty name)";
        return false;
      }
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--mono") {
      options.mono = true;
    } else if (arg == "--keys") {
      if (!value(options.keysFile)) return false;
    } else if (arg == "--date") {
      std::string text;
      if (!value(text)) return false;
      if (!ParseDate(text, options.date)) {
        error = "--date needs a date YYYY-MM-DD";
        return false;
      }
      options.dateGiven = true;
    } else if (arg == "--screen-out") {
      if (!value(options.screenOut)) return false;
    } else if (arg == "--printer-out") {
      if (!value(options.printerOut)) return false;
    } else if (arg == "--run") {
      std::string program;
      if (!value(program)) return false;
      const auto colon = program.find(':');
      options.runProgram = program.substr(0, colon);
      if (colon != std::string::npos) options.runCode = program.substr(colon + 1);
      for (char& c : options.runProgram) c = static_cast<char>(std::toupper(c));
    } else if (arg == "--company") {
      std::string number;
      if (!value(number)) return false;
      char* end = nullptr;
      const long parsed = std::strtol(number.c_str(), &end, 10);
      if (end == number.c_str() || *end != '\0' || parsed < 1 || parsed > 30000) {
        error = "--company needs a company number from 1";
        return false;
      }
      options.company = static_cast<int>(parsed);
    } else if (arg == "--import-statement") {
      if (!value(options.importStatement)) return false;
    } else if (arg == "--account") {
      std::string number;
      if (!value(number)) return false;
      if (number.size() != 1 || number[0] < '1' || number[0] > '5') {
        error = "--account needs a bank account number from 1 to 5";
        return false;
      }
      options.account = number[0] - '0';
    } else if (arg == "--profile") {
      if (!value(options.profile)) return false;
    } else if (arg == "--unmatched-out") {
      if (!value(options.unmatchedOut)) return false;
    } else if (arg == "--post") {
      if (!value(options.postFile)) return false;
    } else if (arg == "--skip-posted" || arg == "--again") {
      if (options.postedBeforeGiven) {
        error = "--skip-posted and --again cannot be given together";
        return false;
      }
      options.postedBefore = arg == "--again" ? txentry::PostedBefore::kAgain : txentry::PostedBefore::kSkip;
      options.postedBeforeGiven = true;
    } else if (arg == "--post-due") {
      options.postDue = true;
    } else if (arg == "--until") {
      if (!value(options.until)) return false;
      CalendarDate date;
      if (!ParseIsoDate(options.until, date)) {
        error = "--until needs a date YYYY-MM-DD";
        return false;
      }
    } else if (arg == "--list-backups") {
      options.listBackups = true;
    } else if (arg == "--restore") {
      if (!value(options.restore)) return false;
    } else if (IsSetupOption(arg)) {
      std::string given;
      if (!value(given)) return false;
      options.setup.emplace_back(arg, given);
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--all") {
      options.allCompanies = true;
    } else if (arg == "--year") {
      if (!value(options.year)) return false;
      int startYear = 0;
      int startMonth = 0;
      if (!ParseFinancialYearOption(options.year, startYear, startMonth)) {
        error = "--year needs the first month of a financial year, YYYY-MM (e.g. 2025-04)";
        return false;
      }
    } else if (arg == "--report") {
      if (!value(options.report.name)) return false;
    } else if (arg == "--format") {
      if (!value(options.report.format)) return false;
    } else if (arg == "--output") {
      if (!value(options.report.output)) return false;
    } else if (arg == "--selection") {
      if (!value(options.report.selection)) return false;
    } else if (arg == "--period-key") {
      if (!value(options.report.periodKey)) return false;
    } else if (arg == "--mark-filed") {
      options.report.markFiled = true;
    } else if (arg == "--code") {
      if (!value(options.report.code)) return false;
    } else if (arg == "--dated") {
      if (!value(options.report.date)) return false;
    } else if (arg == "--pages") {
      if (!value(options.report.pages)) return false;
    } else if (arg == "--payee") {
      if (!value(options.report.payee)) return false;
    } else if (arg == "--amount") {
      if (!value(options.report.amount)) return false;
    } else if (arg == "--reference") {
      if (!value(options.report.reference)) return false;
    } else if (itsa::ParseOption(argc, argv, i, options.itsa, error)) {
      if (!error.empty()) return false;
    } else if (const MtdOptionResult mtd = ParseMtdOption(argc, argv, i, options.mtd, error);
               mtd != MtdOptionResult::kNotMine) {
      if (mtd == MtdOptionResult::kFailed) return false;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(platform::kExitNormal);
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  if (!CheckMtdOptions(options.mtd, options.company,
                       options.mtdVat.Given() || options.itsa.command != itsa::Command::kNone, error)) {
    return false;
  }
  // The addresses and the sign-in settings are shared by every MTD command.
  options.mtdVat.connection = options.mtd.connection;
  options.itsa.connection = options.mtd.connection;
  if (options.headless && options.keysFile.empty()) {
    error = "--headless needs --keys FILE";
    return false;
  }
  if (!options.setup.empty() && (options.demo || options.headless || !options.runProgram.empty())) {
    error = options.setup.front().first + " runs on its own (with --home)";
    return false;
  }
  if (options.dateGiven && !options.headless) {
    error = "--date needs --headless (the terminal shows the system date)";
    return false;
  }
  if (!options.runProgram.empty() && options.company == 0) {
    error = "--run needs --company N";
    return false;
  }
  if (!options.importStatement.empty() && (options.company == 0 || options.account == 0)) {
    error = "--import-statement needs --company N and --account A";
    return false;
  }
  if (!options.until.empty() && !options.postDue) {
    error = "--until goes with --post-due";
    return false;
  }
  if (options.postDue && (options.company == 0 || !options.postFile.empty() || !options.runProgram.empty() ||
                          options.headless || !options.setup.empty() || !options.importStatement.empty())) {
    error = "--post-due needs --company N and runs on its own";
    return false;
  }
  if (!options.postFile.empty() && options.company == 0) {
    error = "--post needs --company N";
    return false;
  }
  if (options.postedBeforeGiven && options.postFile.empty()) {
    error = "--skip-posted and --again go with --post";
    return false;
  }
  if (!options.postFile.empty() && (!options.runProgram.empty() || options.headless || !options.setup.empty() ||
                                    !options.importStatement.empty())) {
    error = "--post runs on its own, without --run, --headless, --import-statement or the company setup options";
    return false;
  }
  if (options.importStatement.empty() &&
      (!options.profile.empty() || !options.unmatchedOut.empty() ||
       (options.account != 0 && options.report.name.empty()))) {
    error = "--account goes with --import-statement or --report, --profile and --unmatched-out with "
            "--import-statement";
    return false;
  }
  if (options.listBackups && !options.restore.empty()) {
    error = "--list-backups and --restore cannot be given together";
    return false;
  }
  if (options.check && !options.report.name.empty()) {
    error = "--check and --report cannot be given together";
    return false;
  }
  if (options.check && options.allCompanies && options.company != 0) {
    error = "--check takes --company N or --all, not both";
    return false;
  }
  if (options.check && !options.allCompanies && options.company == 0) {
    error = "--check needs --company N or --all";
    return false;
  }
  if (!FinishMtdVatOptions(options.mtdVat, options.report, options.company, error)) return false;
  if (options.mtdVat.Given() && (options.headless || !options.runProgram.empty() ||
                                 !options.setup.empty() || !options.importStatement.empty() ||
                                 !options.postFile.empty() || options.postDue || options.check ||
                                 options.listBackups || !options.restore.empty() || !options.year.empty())) {
    error = "--mtd-obligations and --mtd-submit-vat run on their own (with --home and --company)";
    return false;
  }
  if (!itsa::FinishOptions(options.itsa, options.report, options.company, error)) return false;
  const ReportRequest& report = options.report;
  if (report.name.empty() && (report.format != "text" || !report.output.empty() || !report.selection.empty() ||
                              !report.periodKey.empty() || !report.code.empty() || !report.date.empty() ||
                              !report.pages.empty() || !report.account.empty() || report.markFiled ||
                              !report.payee.empty() || !report.amount.empty() || !report.reference.empty())) {
    error = "--format, --output and the report options need --report NAME";
    return false;
  }
  if (!options.year.empty()) {
    if (options.report.name.empty() && !options.check && options.runProgram.empty()) {
      error = "--year goes with --report, --check or --run";
      return false;
    }
    if (options.check && options.company == 0) {
      error = "--year goes with --check --company N, not --all";
      return false;
    }
    if (!options.runProgram.empty() && !ProgramReadsClosedYear(options.runProgram, options.runCode)) {
      error = "--year goes with the programs that only read: BKVERIFY (the check), VATWORK (the VAT report), "
              "NOMHIST, NOMREPT and VATRETN";
      return false;
    }
    options.report.year = options.year;
  }
  if (options.allCompanies && !options.check) {
    error = "--all goes with --check";
    return false;
  }
  if (!options.report.name.empty()) {
    options.report.company = options.company;
    if (options.account != 0) options.report.account = std::to_string(options.account);
    if (!ValidateReportRequest(options.report, error)) return false;
  }
  return true;
}

void AppendScreen(const std::string& file) {
  if (file.empty()) return;
  int fd = -1;
  platform::OutputCheck check;
  int failure = platform::OpenOutputFile(file, platform::OutputMode::Append, fd, check);
  if (failure == 0) {
    failure = platform::WriteAll(fd, platform::RenderScreenText(platform::Video()) + "\f\n");
    if (const int closed = platform::CloseOutputFile(fd); failure == 0) failure = closed;
  }
  // The run goes on; its caller learns that the file is not whole.
  if (failure != 0) {
    std::cerr << "cashbook: cannot write the screen file " << platform::EscapedForMessage(file) << ": "
              << (failure == platform::kOutputRefused ? check.Text() : platform::ErrorDescription(failure)) << "\n";
  }
}

// The program a link named after it starts (e.g. a link BKVERIFY), or "".
std::string ProgramOfLinkName(const char* argv0) {
  std::string name = fs::path(argv0).filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(c));
  if (name == "CASHBOOK") return "";
  return FindProgram(name) != nullptr ? name : "";
}

// --import-statement: matches a bank statement file to the books of one
// bank account without a screen, marks the certain matches and prints the
// summary.  The company is locked as for the reconciliation.
int ImportStatement(const Options& options) {
  // No key reaches a batch run: a file error dialog ends it at once.
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::vector<platform::ScriptItem>{}));
  std::string error;
  if (!PrepareSharedState(options.company + 1, "9", error)) {
    std::cerr << "cashbook: " << error << "\n";
    return platform::kExitUsage;
  }
  if (const Status locked = LockCompanyForProgram("BKVERIFY"); !locked) {
    std::cerr << "cashbook: " << locked.text() << "\n";
    return platform::kExitCompanyInUse;
  }
  // As with --run: nothing is marked on half-rebuilt files.
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("BKVERIFY");
  if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
    ReleaseCompanyLock();
    std::cerr << "cashbook: " << notice.text << "\n";
    return platform::kExitYearEndInterrupted;
  }
  int status = platform::kExitRuntimeError;
  try {
    status = ImportStatementCommand(options.importStatement, options.account, options.profile, std::cout, std::cerr,
                                    options.unmatchedOut);
  } catch (const platform::ScriptExhausted&) {
    std::cerr << "cashbook: a data file could not be read or written; nothing more was marked\n";
  } catch (const platform::RuntimeError& runtimeError) {
    std::cerr << "cashbook: run-time error " << runtimeError.number << ": " << runtimeError.message << "\n";
  }
  platform::CloseAllFiles();
  ReleaseCompanyLock();
  return status;
}

// Company N made ready for a batch posting as for the posting program:
// the SharedState, the company lock (held until the caller releases it),
// no posting onto the half-rebuilt files of an interrupted year end, and
// a console whose only key is Abort (a file error on the way is answered
// so: there is nobody to ask) with the system's time of day for the audit
// log's lines and, with `today`, the system's date.  Returns 0, or the
// exit status with the message on standard error.
int PrepareBatchPosting(const Options& options, bool today) {
  std::string error;
  if (!PrepareSharedState(options.company + 1, "8", error)) {
    std::cerr << "cashbook: " << error << "\n";
    return platform::kExitUsage;
  }
  if (const Status locked = LockCompanyForProgram("TXENTRY"); !locked) {
    std::cerr << "cashbook: " << locked.text() << "\n";
    return platform::kExitCompanyInUse;
  }
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("TXENTRY");
  if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
    ReleaseCompanyLock();
    std::cerr << "cashbook: " << notice.text << "\n";
    return platform::kExitYearEndInterrupted;
  }
  std::vector<platform::ScriptItem> abort;
  platform::ParseKeyScript("A", abort, error);
  auto console = std::make_unique<platform::HeadlessConsole>(std::move(abort));
  console->SetTimeOfDay(platform::SystemTimeOfDay());
  if (today) console->SetToday(platform::SystemDate());
  platform::InstallConsole(std::move(console));
  return platform::kExitNormal;
}

// --post FILE: the entries of a CSV file posted to company N.
int PostCommand(const Options& options) {
  if (const int refused = PrepareBatchPosting(options, false)) return refused;
  const int status = txentry::PostFileCommand(options.postFile, std::cout, std::cerr, options.postedBefore);
  ReleaseCompanyLock();
  return status;
}

// --post-due: the standing orders and direct debits due up to --until (or
// today) posted to company N.
int PostDueCommandLine(const Options& options) {
  if (const int refused = PrepareBatchPosting(options, true)) return refused;
  CalendarDate until;
  if (!options.until.empty()) ParseIsoDate(options.until, until);
  const int status = PostDueCommand(until, std::cout, std::cerr);
  ReleaseCompanyLock();
  return status;
}

// --mtd-itsa-update and --mtd-businesses: the connection is opened only
// when a call is to be made (never for --dry-run).
int ItsaCommand(const Options& options) {
  mtd::ConnectionOptions connection = options.itsa.connection;
  connection.home = options.home;
  connection.company = options.company;
  return itsa::RunCommand(options.itsa, options.company, std::cout, std::cerr,
                          [&](std::unique_ptr<mtd::Connection>& opened) {
                            return mtd::OpenConnection(connection, opened);
                          });
}

int Run(const Options& options, const std::string& linkProgram) {
  std::string error;
  std::string first = "CASHBOOK";
  if (!linkProgram.empty()) {
    // Started by its own name: the shared state was not filled by the
    // menu, so the program goes straight to the main menu.
    first = linkProgram;
  } else if (!options.runProgram.empty()) {
    if (FindProgram(options.runProgram) == nullptr) {
      std::cerr << "cashbook: no program " << platform::EscapedForMessage(options.runProgram)
                << " in this installation\n";
      return platform::kExitUsage;
    }
    if (!options.year.empty()) {
      // A closed year is read in its backup: nothing there is written,
      // so no lock is taken and no interrupted year end stands in the way.
      switch (PrepareYearState(options.company + 1, options.runCode, options.year, error)) {
        case YearOpening::Current: break;
        case YearOpening::Closed: return RunPackage(options.runProgram);
        case YearOpening::NoCompany:
        case YearOpening::UnknownYear: std::cerr << "cashbook: " << error << "\n"; return platform::kExitUsage;
        case YearOpening::DamagedBackup:
          std::cerr << "cashbook: " << error << "\n";
          return platform::kExitRuntimeError;
      }
    }
    if (!PrepareSharedState(options.company + 1, options.runCode, error)) {
      std::cerr << "cashbook: " << error << "\n";
      return platform::kExitUsage;
    }
    std::string message;
    if (ProgramWritesCompany(options.runProgram) && !CompanyFilesWritable(message)) {
      std::cerr << "cashbook: " << options.runProgram << " cannot run: " << message << "\n";
      return platform::kExitRuntimeError;
    }
    // A batch run that writes the company's files takes its lock as the
    // main menu would, so that it never runs beside a bookkeeper's program.
    if (const Status locked = LockCompanyForProgram(options.runProgram); !locked) {
      std::cerr << "cashbook: " << locked.text() << "\n";
      return platform::kExitCompanyInUse;
    }
    // The company record as it is now that the lock is held.
    if (!PrepareSharedState(options.company + 1, options.runCode, error)) {
      ReleaseCompanyLock();
      std::cerr << "cashbook: " << error << "\n";
      return platform::kExitUsage;
    }
    // As in the main menu: no program writes over half-rebuilt files.
    const InterruptedYearEndNotice notice = CheckInterruptedYearEnd(options.runProgram);
    if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
      ReleaseCompanyLock();
      std::cerr << "cashbook: " << notice.text << "\n";
      return platform::kExitYearEndInterrupted;
    }
    if (notice.verdict == InterruptedYearEndVerdict::Warn) std::cerr << "cashbook: warning: " << notice.text << "\n";
    first = options.runProgram;
  }
  return RunPackage(first);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::cerr << "cashbook: " << error << "\n" << kUsage;
    return platform::kExitUsage;
  }
  if (options.home.empty()) options.home = DefaultHome(options.demo);
  // File arguments are relative to where the command was given; the
  // package itself runs inside the installation folder.
  for (std::string* path : {&options.home, &options.keysFile, &options.screenOut,
                            &options.printerOut, &options.importStatement, &options.postFile,
                            &options.unmatchedOut, &options.report.output, &options.itsa.output}) {
    // "--output -" is standard output.
    if ((path == &options.report.output || path == &options.itsa.output) && *path == "-") continue;
    if (!path->empty()) *path = fs::absolute(*path).string();
  }

  // No output of this run lands on the installation's own files.
  ProtectInstallationFiles(options.home);
  for (const std::string* output : {&options.printerOut, &options.screenOut}) {
    if (output->empty()) continue;
    const platform::OutputCheck check = platform::CheckOutputTarget(*output, platform::OutputKind::File);
    if (check.Refused()) {
      std::cerr << "cashbook: not written: " << check.Text() << "\n";
      return platform::kExitCannotWrite;
    }
  }
  if (!options.screenOut.empty()) {
    // Screens are appended as the run goes: a file that cannot be written
    // is said now, not found empty afterwards.
    const int fd = ::open(options.screenOut.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::cerr << "cashbook: cannot write the screen file " << platform::EscapedForMessage(options.screenOut)
                << ": " << std::strerror(errno) << "\n";
      return platform::kExitUsage;
    }
    ::close(fd);
  }
  // The key script is checked whole before anything starts (or changes);
  // it is then read as a stream, so that a script of any size runs in
  // constant memory.
  auto script = std::make_unique<platform::KeyScriptStream>();
  if (options.headless) {
    if (!script->Open(options.keysFile, error)) {
      std::cerr << "cashbook: " << error << "\n";
      return platform::kExitUsage;
    }
    if (!script->Check(error)) {
      std::cerr << "cashbook: key script: " << error << "\n";
      return platform::kExitUsage;
    }
  }

  if (options.demo && !fs::exists(fs::path(options.home) / "CONTROL")) {
    std::cerr << "Creating the demo installation in " << options.home << " ...\n";
    if (!BuildDemoInstallation(options.home, 600, 1, error)) {
      std::cerr << "cashbook: " << error << "\n";
      return platform::kExitRuntimeError;
    }
  }
  if (!options.setup.empty()) {
    return SetupCommand(options.home, options.setup, std::cout, std::cerr);
  }
  const bool listOrRestore = options.listBackups || !options.restore.empty();
  if ((listOrRestore || !options.importStatement.empty() || !options.postFile.empty() || options.postDue ||
       options.mtdVat.Given() || options.itsa.command != itsa::Command::kNone) &&
      !HasInstallation(options.home)) {
    std::cerr << "cashbook: there is no installation in " << options.home << "\n";
    return platform::kExitUsage;
  }
  // A home without an installation: the main menu offers to make one
  // there.  The folder itself is made now, so that the package can run in
  // it, and removed again when it is left empty.
  std::error_code made;
  const bool newFolder = !fs::exists(options.home, made) && fs::create_directories(options.home, made);
  if (made) {
    std::cerr << "cashbook: cannot create " << options.home << ": " << made.message() << "\n";
    return platform::kExitRuntimeError;
  }
  struct RemoveIfUnused {
    std::string folder;
    ~RemoveIfUnused() {
      std::error_code ignored;
      if (!folder.empty() && fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
    }
  } removeIfUnused{newFolder ? options.home : ""};
  std::error_code code;
  fs::current_path(options.home, code);
  if (code) {
    std::cerr << "cashbook: cannot enter " << options.home << ": " << code.message() << "\n";
    return platform::kExitRuntimeError;
  }

  // The installation's own files, now that its folder is known for sure.
  ProtectInstallationFiles();

  // Year-end backups: listed or put back without starting the package.
  if (options.listBackups) return ListBackupsCommand(std::cout);
  if (!options.restore.empty()) return RestoreBackupCommand(options.restore, std::cout, std::cerr);
  if (!options.importStatement.empty()) return ImportStatement(options);
  if (!options.postFile.empty()) return PostCommand(options);
  if (options.postDue) return PostDueCommandLine(options);
  if (options.mtdVat.Given()) {
    // The question before a return is sent needs someone who sees the
    // boxes and can answer: a terminal on both sides.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    return RunMtdVatCommand(options.mtdVat, std::cout, std::cerr, terminal ? &std::cin : nullptr);
  }
  if (options.itsa.command != itsa::Command::kNone) return ItsaCommand(options);
  if (options.mtd.login) return MtdLoginCommand(options.home, options.company, options.mtd, std::cout, std::cerr);

  // Batch checks and reports: no terminal, output to a file or stdout.
  if (options.check) return RunCheckCommand(options.company, std::cout, std::cerr, options.year);
  if (!options.report.name.empty()) return RunReportCommand(options.report, std::cout, std::cerr);

  // The screens reach HMRC at the addresses the command line gives.
  mtdvat::ScreenConnectionSettings().options = options.mtdVat.connection;

  if (options.mono) {
    platform::SetAdapter(false);
    SetMonochromeOverride(true);
  }
  if (!options.printerOut.empty()) {
    SetPrinterOverride(options.printerOut);
  }

  if (options.headless && options.printerOut.empty()) {
    // A run without a terminal says on standard error too that the
    // settings' printer output is not used.
    const std::string notice = IgnoredPrinterOutputNotice(LoadInstallationSettings());
    if (!notice.empty()) std::cerr << "cashbook: " << notice << "\n";
  }
  if (options.headless) {
    auto console = std::make_unique<platform::HeadlessConsole>();
    console->SetScriptStream(std::move(script));
    if (options.dateGiven) console->SetToday(options.date);
    const std::string screenOut = options.screenOut;
    console->SetScreenSink([screenOut] { AppendScreen(screenOut); });
    platform::InstallConsole(std::move(console));
  } else {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      std::cerr << "cashbook: needs a terminal (or --headless --keys FILE)\n";
      return platform::kExitUsage;
    }
    platform::InstallConsole(std::make_unique<platform::TerminalConsole>());
    platform::InstallTerminalSignalHandlers();
  }

  const std::string linkProgram = ProgramOfLinkName(argv[0]);
  int status = platform::kExitNormal;
  std::string report;
  try {
    status = Run(options, linkProgram);
  } catch (const platform::PackageEnd& end) {
    status = end.status;
  } catch (const platform::RuntimeError& runtimeError) {
    status = platform::kExitRuntimeError;
    report = "cashbook: run-time error " + std::to_string(runtimeError.number) + ": " +
             runtimeError.message;
  } catch (const platform::ScriptExhausted&) {
    status = platform::kExitScriptExhausted;
    report = "cashbook: the key script ran out while the program waited for a key";
  } catch (const platform::ChainRequest& chain) {
    status = platform::kExitRuntimeError;
    report = "cashbook: chain to " + chain.program + " outside a program";
  }
  platform::CloseAllFiles();
  // Print commands fed by the last print runs finish their work.
  platform::WaitForPrintCommands();
  if (options.headless) {
    AppendScreen(options.screenOut);
  }
  // The terminal is given back before anything is reported.
  platform::CurrentConsole().Shutdown();
  if (!report.empty()) std::cerr << report << "\n";
  return status;
}
