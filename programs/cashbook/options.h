// The command line of the cashbook executable as one table: each option
// with its names, the form of its value, the line that --help and the
// manual page show for it, and what it sets.  Parsing, --help and the
// manual page's list of options are all made from the table, so that none
// of them can lose an option the others have.
//
// An option is added by adding its row to the table in options.cpp (and,
// when it goes with others only, a check to CheckOptionCombinations).
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/status.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/cashbook/mtd_itsa_commands.h"
#include "programs/cashbook/mtd_options.h"
#include "programs/cashbook/mtd_vat_commands.h"
#include "programs/setuppgm/setup_command.h"
#include "programs/txentry/post_file.h"

namespace cashbook {

// Everything the command line asks for.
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
  MtdCommandLine mtd;    // --mtd-login and the options every MTD command shares
  // --help and --version: shown at once, the rest of the line not read.
  bool help = false;
  bool version = false;
  bool operator==(const Options&) const = default;
};

// The headings the options are listed under, in the order shown.
enum class OptionGroup { kGeneral, kHeadless, kPosting, kSetup, kBackups, kChecksAndReports, kMtd };

// One option of the command line.
struct OptionRow {
  std::vector<std::string_view> names;  // the first is the one shown first ("--help", "-h")
  std::string_view argument;            // the form of its value ("DIR"); empty for a switch
  OptionGroup group;
  std::string_view help;  // one line, lower case, no full stop
  // Sets what the option stands for.  `name` is the name as typed, `value`
  // its value (empty for a switch).  A refused value is an error status
  // whose text is shown after "cashbook: ".
  Status (*apply)(Options& options, const std::string& name, const std::string& value);
};

// Every option, in the order --help lists them within their group.
std::span<const OptionRow> OptionTable();

// The row an option name belongs to, or null.
const OptionRow* FindOption(std::string_view name);

// The heading of a group ("Checks and reports").
std::string_view OptionGroupHeading(OptionGroup group);

// The forms of the command ("[--home DIR | --demo] --check ..."), each
// without the leading "cashbook " and broken into the lines shown.
struct CommandForm {
  std::vector<std::string_view> lines;
};
std::span<const CommandForm> CommandForms();

// Reads argv into `options`: each option through its row, then the checks
// of the options that go together.  A --help or --version stops the
// reading there and is ok.
Status ParseOptions(int argc, char** argv, Options& options);

// The checks of options that need, exclude or complete one another; run
// by ParseOptions once every option is read.
Status CheckOptionCombinations(Options& options);

// The package's version ("1.0.0").
std::string_view PackageVersion();

// "usage: cashbook ..." with every command form.
void WriteUsage(std::ostream& out);

// --help: the usage, then every option under its group's heading.
void WriteHelp(std::ostream& out);

}  // namespace cashbook
