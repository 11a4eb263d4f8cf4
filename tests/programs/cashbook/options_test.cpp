// The command line's table of options: every row is read from a command
// line into what it stands for, --help lists every row, and the checks of
// options that go together refuse what they refused before the table.
#include "programs/cashbook/options.h"

#include "common/mtd_fraud_headers.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cashbook {
namespace {

// ParseOptions on `arguments` (without the program name).
Status Parse(const std::vector<std::string>& arguments, Options& options) {
  // The words own the characters that argv points at, so the vector is filled completely before
  // the first pointer is taken. Adding a word later could move the strings and leave earlier
  // pointers dangling.
  std::vector<std::string> words = {"cashbook"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The non-const data() gives the writable, null-terminated char* that an argv of main has. The
  // loop variable must be a reference: a copy would end with its turn and take its characters
  // along.
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null pointer is not counted, as in main. For {"--check", "--all"} argc is 3 while
  // argv has 4 entries.
  argv.push_back(nullptr);
  // Both vectors end with this function, so what lands in options has to be a copy of the words,
  // not a pointer into them.
  return ParseOptions(static_cast<int>(words.size()), argv.data(), options);
}

// One accepted command line: a name for the failure trace, the words after the program name, and
// the checks to run on the options they give.
struct ParsedLine {
  const char* name;
  std::vector<std::string> arguments;
  // The checks in here are EXPECT_ ones, so one wrong field does not hide the others of the same
  // line.
  std::function<void(const Options&)> expect;
};

// Valid command lines that use every option of the table, with what they
// must set.
const std::vector<ParsedLine>& ParsedLines() {
  // Built at the first call and kept, so callers may hold the reference. The lambdas capture
  // nothing and can stay in a static table.
  static const std::vector<ParsedLine> lines = {
      {"RunOnTheTerminal", {"--home", "/srv/books", "--mono", "--printer-out", "out.prn"},
       [](const Options& o) {
         EXPECT_EQ(o.home, "/srv/books");
         EXPECT_TRUE(o.mono);
         EXPECT_EQ(o.printerOut, "out.prn");
       }},
      {"HeadlessRunOfAProgram",
       {"--demo", "--headless", "--keys", "k.txt", "--screen-out", "s.txt", "--date", "2024-02-29", "--run",
        "bkverify:7", "--company", "2"},
       [](const Options& o) {
         EXPECT_TRUE(o.demo);
         EXPECT_TRUE(o.headless);
         EXPECT_EQ(o.keysFile, "k.txt");
         EXPECT_EQ(o.screenOut, "s.txt");
         EXPECT_TRUE(o.dateGiven);
         // 2024-02-29 shows that a leap day is taken. The refused lines below have its
         // counterpart, 2027-02-29, in a year without one.
         EXPECT_EQ(o.date.year, 2024);
         EXPECT_EQ(o.date.month, 2);
         EXPECT_EQ(o.date.day, 29);
         // The argument is split at the colon and the program name is put in capitals:
         // "bkverify:7" becomes "BKVERIFY" and "7".
         EXPECT_EQ(o.runProgram, "BKVERIFY");
         EXPECT_EQ(o.runCode, "7");
         EXPECT_EQ(o.company, 2);
       }},
      {"TheScreensReachTheApiGiven",
       {"--home", "/srv/books", "--mtd-base-url", "http://127.0.0.1:8270"},
       [](const Options& o) {
         // One address is stored in two connections. If it reached just one of them, the other
         // kind of return would still go to its default address.
         EXPECT_EQ(o.mtdVat.connection.baseUrl, "http://127.0.0.1:8270");
         EXPECT_EQ(o.itsa.connection.baseUrl, "http://127.0.0.1:8270");
       }},
      {"ClosedYearOfAProgramThatReads", {"--run", "NOMREPT", "--company", "1", "--year", "2025-04"},
       [](const Options& o) {
         EXPECT_EQ(o.runProgram, "NOMREPT");
         // The month stays text here. NOMREPT matters too: --year is refused with a program that
         // does more than read, as the YEAREND case below shows.
         EXPECT_EQ(o.year, "2025-04");
       }},
      {"StatementImport",
       {"--company", "1", "--import-statement", "st.csv", "--account", "3", "--profile", "barclays",
        "--unmatched-out", "new.csv"},
       [](const Options& o) {
         EXPECT_EQ(o.importStatement, "st.csv");
         // For an import the account is a number, held in the options themselves. The unpresented
         // report below finds its account as text in report.account.
         EXPECT_EQ(o.account, 3);
         EXPECT_EQ(o.profile, "barclays");
         EXPECT_EQ(o.unmatchedOut, "new.csv");
       }},
      {"PostSkippingRowsPostedBefore", {"--company", "1", "--post", "bank.csv", "--skip-posted"},
       [](const Options& o) {
         EXPECT_EQ(o.postFile, "bank.csv");
         // --skip-posted and --again set this same field to different values, which is why a line
         // with both is refused instead of letting the last one win.
         EXPECT_EQ(o.postedBefore, txentry::PostedBefore::kSkip);
       }},
      {"PostAgain", {"--company", "1", "--post", "bank.csv", "--again"},
       [](const Options& o) { EXPECT_EQ(o.postedBefore, txentry::PostedBefore::kAgain); }},
      {"PostDue", {"--company", "1", "--post-due", "--until", "2027-01-31"},
       [](const Options& o) {
         EXPECT_TRUE(o.postDue);
         // This date is kept as text, unlike --date, which is split into year, month and day. It
         // is checked all the same: 2027-13-01 is refused below.
         EXPECT_EQ(o.until, "2027-01-31");
       }},
      {"NewCompany",
       {"--new-company", "SHOP", "--name", "The Shop", "--bank", "Current=10", "--cash", "Till", "--year-start",
        "2026-04", "--vat-number", "GB234567889", "--chart", "c.cht", "--transfer-accounts", "TRO,TRI"},
       [](const Options& o) {
         // The setup options are kept as pairs of option and value in the order they were typed,
         // and the comparison depends on that order. Values stay unsplit, such as "Current=10" and
         // "TRO,TRI".
         const SetupArguments expected = {{"--new-company", "SHOP"},     {"--name", "The Shop"},
                                          {"--bank", "Current=10"},      {"--cash", "Till"},
                                          {"--year-start", "2026-04"},   {"--vat-number", "GB234567889"},
                                          {"--chart", "c.cht"},          {"--transfer-accounts", "TRO,TRI"}};
         EXPECT_EQ(o.setup, expected);
       }},
      {"NewCompanyWithAnotherChart", {"--new-company", "SHOP", "--name", "S", "--chart-from", "DEMO"},
       [](const Options& o) {
         // back() is the last pair, so --chart-from has to stay the last option of this line.
         EXPECT_EQ(o.setup.back(), (std::pair<std::string, std::string>("--chart-from", "DEMO")));
       }},
      {"CompanyDetails", {"--company-details", "SHOP", "--vat-registered", "N"},
       [](const Options& o) {
         const SetupArguments expected = {{"--company-details", "SHOP"}, {"--vat-registered", "N"}};
         EXPECT_EQ(o.setup, expected);
       }},
      {"RemoveCompany", {"--remove-company", "SHOP"},
       [](const Options& o) { EXPECT_EQ(o.setup.front().first, "--remove-company"); }},
      {"ListBackups", {"--list-backups"}, [](const Options& o) { EXPECT_TRUE(o.listBackups); }},
      {"Restore", {"--restore", "DEMO-20240412-093000"},
       [](const Options& o) { EXPECT_EQ(o.restore, "DEMO-20240412-093000"); }},
      {"CheckEveryCompany", {"--check", "--all"},
       [](const Options& o) {
         EXPECT_TRUE(o.check);
         EXPECT_TRUE(o.allCompanies);
       }},
      {"VatReturnFiled",
       {"--company", "1", "--report", "vat-return", "--format", "json", "--output", "r.json", "--selection", "2",
        "--period-key", "25A1", "--mark-filed"},
       [](const Options& o) {
         EXPECT_EQ(o.report.name, "vat-return");
         EXPECT_EQ(o.report.format, "json");
         EXPECT_EQ(o.report.output, "r.json");
         EXPECT_EQ(o.report.selection, "2");
         EXPECT_EQ(o.report.periodKey, "25A1");
         EXPECT_TRUE(o.report.markFiled);
         // The number of --company is found in the report's own options as well as in company,
         // which other lines check.
         EXPECT_EQ(o.report.company, 1);
       }},
      {"History", {"--company", "1", "--report", "history", "--code", "S??", "--dated", ">010426", "--pages", "1-3"},
       [](const Options& o) {
         // The selections of a report are stored as typed, wildcards, comparison sign and range
         // included. Parsing does not interpret them here.
         EXPECT_EQ(o.report.code, "S??");
         EXPECT_EQ(o.report.date, ">010426");
         EXPECT_EQ(o.report.pages, "1-3");
       }},
      {"Find", {"--company", "1", "--report", "find", "--payee", "Smith", "--amount", "120", "--reference", "INV"},
       [](const Options& o) {
         EXPECT_EQ(o.report.payee, "Smith");
         EXPECT_EQ(o.report.amount, "120");
         EXPECT_EQ(o.report.reference, "INV");
       }},
      {"Unpresented", {"--company", "1", "--report", "unpresented", "--account", "2"},
       [](const Options& o) { EXPECT_EQ(o.report.account, "2"); }},
      {"Help", {"--help", "--no-such-option"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {"HelpShort", {"-h"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {"Version", {"--version"}, [](const Options& o) { EXPECT_TRUE(o.version); }},
  };
  return lines;
}

// Covers reading and the checks of options that go together, since both happen in ParseOptions.
// The Help line also shows that an unknown option after --help does not make the line fail.
TEST(OptionTable, EveryLineParsesIntoWhatItsOptionsStandFor) {
  for (const ParsedLine& line : ParsedLines()) {
    SCOPED_TRACE(line.name);
    // A new Options for each line, so that a switch set by one line cannot satisfy the checks of
    // the next.
    Options options;
    const Status parsed = Parse(line.arguments, options);
    // A refused line ends the test here, because its expectations would be checked against options
    // that were not completely read.
    ASSERT_TRUE(parsed.ok()) << parsed.text();
    line.expect(options);
  }
}

// A value of each form a row's argument is written in.  A new row whose
// form is not here is given "x".
std::string SampleValue(std::string_view form) {
  // The keys are the argument texts of the table, matched whole: "Y|N" finds "Y", while a form
  // spelled differently falls through to "x". Each value must also differ from the option's
  // default, or the test below takes it for an option that set nothing.
  static const std::vector<std::pair<std::string_view, std::string>> samples = {
      {"N", "1"},           {"A", "1"},           {"K", "1"},
      {"YYYY-MM", "2025-04"}, {"YYYY-MM-DD", "2027-01-31"}, {"PROGRAM[:CODE]", "BKVERIFY:7"},
      {"Y|N", "Y"},         {"OUT,IN", "TRO,TRI"}, {"[=<>]DDMMYY", "=010426"},
      {"URL", "https://test-api.service.hmrc.gov.uk"}, {"P", "8271"}, {"O|F", "O"},
      {"YYYY-YY", "2026-27"}, {"1..4", "1"},
  };
  for (const auto& [known, value] : samples) {
    if (known == form) return value;
  }
  // Enough for options that take free text. A row that checks its value will refuse "x", and then
  // its form belongs in the samples above.
  return "x";
}

// Every row, under each of its names, takes a value of its form (or none)
// and changes what the options hold; names are not shared between rows.
TEST(OptionTable, EveryRowTakesAValueOfItsForm) {
  std::set<std::string> names;
  for (const OptionRow& row : OptionTable()) {
    EXPECT_FALSE(row.help.empty()) << row.names.front();
    for (std::string_view name : row.names) {
      SCOPED_TRACE(std::string(name));
      // second is false when the name was there already, whether from another row or from the same
      // one.
      EXPECT_TRUE(names.insert(std::string(name)).second) << "in the table twice";
      // Compares addresses, not contents: FindOption has to return the table's own row, and
      // OptionTable() has to give the same rows at each call.
      EXPECT_EQ(FindOption(name), &row);
      Options options;
      const std::string value = row.argument.empty() ? "" : SampleValue(row.argument);
      // Calls the row directly instead of through Parse, so the checks of options that go together
      // stay out of it. "--again" alone succeeds here, though ParseOptions refuses it without
      // --post.
      const Status applied = row.apply(options, std::string(name), value);
      EXPECT_TRUE(applied.ok()) << applied.text();
      // Compares with untouched options, which catches a row whose apply returns success without
      // storing anything.
      EXPECT_FALSE(options == Options{}) << "the option set nothing";
    }
  }
}

// A row with a value refuses to end the line without one; a switch takes
// none (the next word is an option of its own).
TEST(OptionTable, AValueIsNeededExactlyWhereTheRowHasOne) {
  for (const OptionRow& row : OptionTable()) {
    const std::string name(row.names.front());
    Options options;
    // The name is the last word of the line, so there is nothing after it that could be taken as
    // its value.
    const Status parsed = Parse({name}, options);
    if (row.argument.empty()) {
      // A switch alone may well be refused for another reason, as "--again" is because it goes
      // with --post. So just this one message is ruled out, and success is not asked for.
      EXPECT_NE(parsed.text(), name + " needs a value");
    } else {
      EXPECT_EQ(parsed.text(), name + " needs a value");
    }
  }
}

// Each line is meant to break one rule and keep those checked before it. "--check --all --report
// vat" has its --all, for example, so that the clash with --report is what gets reported and not a
// missing company.
TEST(OptionTable, RefusedLinesNameTheirFault) {
  const struct {
    std::vector<std::string> arguments;
    // The whole message, so a change of wording in the options has to be made here too.
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown argument --bogus"},
      {{"--home", ""}, "--home needs a folder (it was given an empty name)"},
      {{"--headless", "--keys", "k", "--date", "2027-02-29"}, "--date needs a date YYYY-MM-DD"},
      {{"--headless", "--keys", "k", "--date", "2050-01-01"}, "--date needs a date YYYY-MM-DD"},
      {{"--company", "0"}, "--company needs a company number from 1"},
      {{"--company", "1x"}, "--company needs a company number from 1"},
      {{"--company", "1", "--import-statement", "s", "--account", "6"},
       "--account needs a bank account number from 1 to 5"},
      {{"--company", "1", "--post", "p", "--skip-posted", "--again"},
       "--skip-posted and --again cannot be given together"},
      {{"--until", "2027-13-01"}, "--until needs a date YYYY-MM-DD"},
      {{"--year", "2025"}, "--year needs the first month of a financial year, YYYY-MM (e.g. 2025-04)"},
      {{"--headless"}, "--headless needs --keys FILE"},
      {{"--demo", "--new-company", "X"}, "--new-company runs on its own (with --home)"},
      {{"--date", "2027-01-01"}, "--date needs --headless (the terminal shows the system date)"},
      {{"--run", "BKVERIFY"}, "--run needs --company N"},
      {{"--import-statement", "s", "--company", "1"}, "--import-statement needs --company N and --account A"},
      {{"--until", "2027-01-01"}, "--until goes with --post-due"},
      {{"--company", "1", "--post-due", "--post", "p"}, "--post-due needs --company N and runs on its own"},
      {{"--post", "p"}, "--post needs --company N"},
      {{"--again"}, "--skip-posted and --again go with --post"},
      {{"--company", "1", "--post", "p", "--headless", "--keys", "k"},
       "--post runs on its own, without --run, --headless, --import-statement or the company setup options"},
      {{"--profile", "x"},
       "--account goes with --import-statement or --report, --profile and --unmatched-out with --import-statement"},
      {{"--list-backups", "--restore", "B"}, "--list-backups and --restore cannot be given together"},
      {{"--check", "--all", "--report", "vat"}, "--check and --report cannot be given together"},
      {{"--check", "--all", "--company", "1"}, "--check takes --company N or --all, not both"},
      {{"--check"}, "--check needs --company N or --all"},
      {{"--format", "csv"}, "--format, --output and the report options need --report NAME"},
      {{"--mark-filed"}, "--format, --output and the report options need --report NAME"},
      {{"--year", "2025-04"}, "--year goes with --report, --check or --run"},
      {{"--check", "--all", "--year", "2025-04"}, "--year goes with --check --company N, not --all"},
      {{"--run", "YEAREND", "--company", "1", "--year", "2025-04"},
       "--year goes with the programs that only read: BKVERIFY (the check), VATWORK (the VAT report), NOMHIST, "
       "NOMREPT and VATRETN"},
      {{"--all"}, "--all goes with --check"},
      {{"--check", "--all", "--mtd-base-url", "http://127.0.0.1:8270"},
       "--mtd-base-url, --mtd-auth-url, --mtd-port and --mtd-no-browser go with an MTD command (--mtd-login) or "
       "the screens"},
  };
  for (const auto& c : cases) {
    std::string line;
    // Joins the words for the trace, since several cases expect the same message and would not be
    // told apart by it.
    for (const std::string& word : c.arguments) line += word + " ";
    SCOPED_TRACE(line);
    Options options;
    const Status parsed = Parse(c.arguments, options);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.text(), c.error);
  }
}

// Every option named in a command form is a row of the table.
TEST(OptionTable, CommandFormsNameOnlyOptionsOfTheTable) {
  // A set, so an option that appears in several forms counts once towards the minimum at the end.
  std::set<std::string> inForms;
  // Matches long names in small letters and stops at the first other character: "--company N"
  // gives "--company". Short names such as -h are not looked for.
  const std::regex option("--[a-z][a-z-]*");
  for (const CommandForm& form : CommandForms()) {
    for (std::string_view line : form.lines) {
      // The regex iterator keeps iterators into its string, so the text needs a named copy that
      // lives as long as the inner loop.
      const std::string text(line);
      for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        inForms.insert(it->str());
        EXPECT_NE(FindOption(it->str()), nullptr) << it->str() << " is in a form but not in the table";
      }
    }
  }
  // Guards against an empty success: with no forms, or a pattern that matches nothing, the loop
  // above would pass without checking anything.
  EXPECT_GT(inForms.size(), 40u);
}

TEST(OptionTable, HelpListsEveryRowWithinEightyColumns) {
  std::ostringstream out;
  WriteHelp(out);
  const std::string help = out.str();
  for (const OptionRow& row : OptionTable()) {
    // Rebuilds the left column of the help as WriteHelp should print it: two spaces, the names
    // joined by commas, then the argument. Names --x and -y with argument N give "  --x, -y N".
    std::string shown = "  " + std::string(row.names.front());
    for (std::size_t i = 1; i < row.names.size(); ++i) shown += ", " + std::string(row.names[i]);
    if (!row.argument.empty()) shown += " " + std::string(row.argument);
    // The newline before and the space or newline after make it a whole entry: "--post-due" does
    // not pass for a missing "--post". The newline case allows a help text that starts on the next
    // line.
    EXPECT_TRUE(help.find("\n" + shown + " ") != std::string::npos ||
                help.find("\n" + shown + "\n") != std::string::npos)
        << shown;
    // The help line's first and last word are there.
    const std::string_view first = row.help.substr(0, row.help.find(' '));
    // For a help text of one word rfind gives npos, and npos + 1 wraps to 0, so the last word is
    // the whole text.
    const std::string_view last = row.help.substr(row.help.rfind(' ') + 1);
    // If the row is missing this is npos, and the searches from there find nothing and fail too
    // instead of throwing.
    const std::size_t at = help.find("\n" + shown);
    // Searching from the row's own position keeps a word printed only further up from counting.
    EXPECT_NE(help.find(first, at), std::string::npos) << shown;
    EXPECT_NE(help.find(last, at), std::string::npos) << shown;
  }
  // Relies on the groups being numbered from 0 without gaps and on kMtd being the last. A group
  // added behind kMtd needs a new bound here.
  for (int group = 0; group <= static_cast<int>(OptionGroup::kMtd); ++group) {
    EXPECT_NE(help.find("\n" + std::string(OptionGroupHeading(static_cast<OptionGroup>(group))) + ":\n"),
              std::string::npos);
  }
  // Measures from the first blank line on; what is printed before it is not checked. Without a
  // blank line substr throws, which fails the test.
  std::istringstream lines(help.substr(help.find("\n\n")));
  // size() counts bytes, which equal columns as long as the help is plain ASCII. A line of 80
  // passes and one of 81 fails.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// HMRC is told the version --version shows.
TEST(OptionTable, TheVendorVersionSentToHmrcIsThePackagesVersion) {
  // Both sides become std::string so that the characters are compared and not, for C strings,
  // their addresses.
  EXPECT_EQ(std::string(mtd::kPackageVersion), std::string(PackageVersion()));
}

}  // namespace
}  // namespace cashbook
