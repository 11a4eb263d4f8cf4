// Statement matching on a small company: each rule, what is never decided
// silently, the rounds, and the import that marks only certain matches and
// remembers them, so that the same or an overlapping file marks nothing
// twice.
#include "common/statement_match.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/statement_import.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using statement_fixture::BuildBook;
using statement_fixture::InstallBook;
using statement_fixture::kAprilCsv;
using statement_fixture::Records;
using statement_fixture::Statuses;
using statement_fixture::StatusOf;

struct OpenFixture {
  testing::TempInstallation home;
  CompanyBook book;
  Records records;
  explicit OpenFixture(bool open = true) {
    records = BuildBook(book);
    InstallBook(home, book);
    if (open) OpenDataFiles();
  }
  ~OpenFixture() { platform::CloseAllFiles(); }
  std::string Write(const std::string& name, const std::string& text) const {
    testing::WriteFileBytes(home.File(name), text);
    return home.File(name);
  }
};

const char* KindName(MatchKind kind) {
  switch (kind) {
    case MatchKind::kMatched: return "matched";
    case MatchKind::kAmountDiffers: return "amount differs";
    case MatchKind::kNotCertain: return "not certain";
    case MatchKind::kNotFound: return "not found";
    case MatchKind::kPresentedBefore: return "presented before";
    case MatchKind::kAlreadyImported: return "already imported";
  }
  return "?";
}

TEST(StatementMatch, EachLineOfTheAprilStatement) {
  OpenFixture fixture;
  StatementImport import;
  const Status status = PrepareStatementImport(fixture.Write("april.csv", kAprilCsv), "", 1, import);
  ASSERT_TRUE(status.ok()) << status.text();
  ASSERT_EQ(import.matches.size(), 12u);

  struct Expected {
    MatchKind kind;
    int Records::*record;  // the item's record, or nullptr
    const char* rule;
  };
  const Expected expected[] = {
      {MatchKind::kMatched, &Records::carriedCheque, "cheque"},
      {MatchKind::kMatched, &Records::cheque, "cheque"},
      {MatchKind::kPresentedBefore, nullptr, ""},
      {MatchKind::kMatched, &Records::lodgement, "amount and date"},
      {MatchKind::kMatched, &Records::group, "amount and date"},
      {MatchKind::kAmountDiffers, &Records::differs, "cheque"},
      {MatchKind::kNotCertain, nullptr, ""},
      {MatchKind::kNotCertain, nullptr, ""},
      {MatchKind::kMatched, &Records::gas, "amount, date and payee"},
      {MatchKind::kMatched, &Records::water, "amount, date and payee"},
      {MatchKind::kNotFound, nullptr, ""},
      {MatchKind::kNotFound, nullptr, ""},
  };
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    const LineMatch& match = import.matches[i];
    SCOPED_TRACE("statement line " + std::to_string(i + 1));
    EXPECT_STREQ(KindName(match.kind), KindName(expected[i].kind));
    EXPECT_STREQ(match.rule, expected[i].rule);
    if (expected[i].record != nullptr) {
      ASSERT_GE(match.item, 0);
      EXPECT_EQ(import.items[static_cast<std::size_t>(match.item)].record, fixture.records.*expected[i].record);
    }
  }
  // The two card payments could each be either entry: both are offered.
  ASSERT_EQ(import.matches[6].candidates.size(), 2u);
  EXPECT_EQ(import.items[static_cast<std::size_t>(import.matches[6].candidates[0])].record, fixture.records.cardOne);
  EXPECT_EQ(import.items[static_cast<std::size_t>(import.matches[7].candidates[1])].record, fixture.records.cardTwo);
  // The banking group is one item with its members' sum.
  const BookItem& group = import.items[static_cast<std::size_t>(import.matches[4].item)];
  EXPECT_TRUE(group.group);
  EXPECT_EQ(group.amount, 6000);

  // Unshown: the entry the statement does not show and the two card
  // payments nobody took.
  std::vector<int> unshownRecords;
  for (int item : UnshownItems(import, CertainPairs(import))) {
    unshownRecords.push_back(import.items[static_cast<std::size_t>(item)].record);
  }
  EXPECT_EQ(unshownRecords, (std::vector<int>{fixture.records.differs, fixture.records.cardOne,
                                              fixture.records.cardTwo, fixture.records.unshown}));
}

// Items of the books built by hand, for the rules alone.
BookItem Item(char chain, std::int32_t amount, std::int32_t date, const std::string& reference,
              const std::string& payee = "", char presentation = ' ') {
  BookItem item;
  item.chain = chain;
  item.amount = amount;
  item.date = date;
  item.reference = reference;
  item.payee = payee;
  item.presentation = presentation;
  return item;
}

BankStatementLine Line(std::int32_t amount, std::int32_t date, const std::string& reference = "",
                       const std::string& description = "", const std::string& cheque = "") {
  BankStatementLine line;
  line.amount = amount;
  line.date = date;
  line.reference = reference;
  line.description = description;
  line.chequeNumber = cheque;
  return line;
}

struct RuleCase {
  const char* name;
  std::vector<BookItem> items;
  std::vector<BankStatementLine> lines;
  std::vector<MatchKind> kinds;
  std::vector<int> itemOfLine;  // -1 where none
};

TEST(StatementMatch, Rules) {
  const std::vector<RuleCase> cases = {
      {"window is seven days either side",
       {Item('R', 100, 240401, "")},
       {Line(100, 240408), Line(100, 240409)},
       {MatchKind::kMatched, MatchKind::kNotFound},
       {0, -1}},
      {"window across a year end",
       {Item('P', 100, 241230, "")},
       {Line(-100, 250104)},
       {MatchKind::kMatched},
       {0}},
      {"side decides the chain",
       {Item('P', 100, 240401, "")},
       {Line(100, 240401)},
       {MatchKind::kNotFound},
       {-1}},
      {"cheque number with other zeros; date does not matter",
       {Item('P', 100, 240101, "00042")},
       {Line(-100, 240401, "", "", "42")},
       {MatchKind::kMatched},
       {0}},
      {"cheque number known, amount not: amount differs, nothing else tried",
       {Item('P', 100, 240401, "000042"), Item('P', 200, 240401, "")},
       {Line(-200, 240401, "", "", "42")},
       {MatchKind::kAmountDiffers},
       {0}},
      {"cheque number unknown: amount and date",
       {Item('P', 200, 240401, "")},
       {Line(-200, 240402, "", "", "77")},
       {MatchKind::kMatched},
       {0}},
      {"two cheques of one number and amount",
       {Item('P', 100, 240401, "42"), Item('P', 100, 240501, "42")},
       {Line(-100, 240401, "", "", "42")},
       {MatchKind::kNotCertain},
       {-1}},
      {"reference chooses between equal amounts",
       {Item('R', 100, 240401, "A1"), Item('R', 100, 240401, "B2")},
       {Line(100, 240401, "b2")},
       {MatchKind::kMatched},
       {1}},
      {"reference at any date when no amount in the window",
       {Item('R', 100, 240101, "PI9")},
       {Line(100, 240401, "PI9")},
       {MatchKind::kMatched},
       {0}},
      {"reference with another amount",
       {Item('R', 100, 240101, "PI9")},
       {Line(150, 240401, "PI9")},
       {MatchKind::kAmountDiffers},
       {0}},
      {"short payee never decides",
       {Item('P', 100, 240401, "", "BT"), Item('P', 100, 240401, "", "Gas")},
       {Line(-100, 240401, "", "DD BT GROUP")},
       {MatchKind::kNotCertain},
       {-1}},
      {"two lines want the only item: neither is certain",
       {Item('P', 100, 240401, "42")},
       {Line(-100, 240401, "", "", "42"), Line(-100, 240402)},
       {MatchKind::kNotCertain, MatchKind::kNotCertain},
       {-1, -1}},
      {"rounds: a line is certain once the other takes its item",
       {Item('R', 100, 240401, "R1"), Item('R', 100, 240401, "")},
       {Line(100, 240401), Line(100, 240401, "R1")},
       {MatchKind::kMatched, MatchKind::kMatched},
       {1, 0}},
      {"presented items are no candidates but say the line is known",
       {Item('P', 100, 240401, "", "", 'Y'), Item('P', 300, 240401, "", "", 'X'),
        Item('P', 200, 240401, "", "", 'M')},
       {Line(-100, 240403), Line(-300, 240403), Line(-200, 240501)},
       {MatchKind::kPresentedBefore, MatchKind::kPresentedBefore, MatchKind::kNotFound},
       {-1, -1, -1}},
  };
  for (const RuleCase& rule : cases) {
    SCOPED_TRACE(rule.name);
    const std::vector<LineMatch> matches =
        MatchStatement(rule.lines, rule.items, std::vector<bool>(rule.lines.size(), false), kDefaultDateWindowDays);
    ASSERT_EQ(matches.size(), rule.kinds.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      EXPECT_STREQ(KindName(matches[i].kind), KindName(rule.kinds[i])) << "line " << i + 1;
      if (rule.itemOfLine[i] >= 0) {
        EXPECT_EQ(matches[i].item, rule.itemOfLine[i]) << "line " << i + 1;
      }
    }
  }
}

TEST(StatementMatch, DateWindowFromTheProfilesFile) {
  OpenFixture fixture;
  testing::WriteFileBytes(fixture.home.File("STATEMENT.PRF"),
                          "date_window = 0\n[generic]\ndate=Date\ndescription=Description\nreference=Reference\n"
                          "amount=Amount\n");
  StatementImport import;
  // The lodgement of 10.04 shown on 11.04 is a day outside a window of 0,
  // and its reference still finds it.
  const Status status = PrepareStatementImport(
      fixture.Write("one.csv", "Date,Description,Reference,Amount\n11/04/2024,CREDIT,,117.50\n"
                               "11/04/2024,CREDIT,PI0001,117.50\n"),
      "", 1, import);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(import.dateWindowDays, 0);
  EXPECT_EQ(import.matches[0].kind, MatchKind::kNotFound);
  EXPECT_EQ(import.matches[1].kind, MatchKind::kMatched);
}

std::string RunImport(const OpenFixture& fixture, const std::string& file, int& status,
                      const std::string& profile = "") {
  std::ostringstream out;
  std::ostringstream err;
  status = ImportStatementCommand(file, 1, profile, out, err);
  platform::CloseAllFiles();
  return out.str() + err.str();
}

// The memory of imported lines is written before the marks it stands
// for: a memory that cannot be written (here the disk full at its append)
// marks nothing, and the import says why.
TEST(StatementImport, AMemoryThatCannotBeWrittenMarksNothing) {
  OpenFixture fixture(false);
  const std::string april = fixture.Write("april.csv", kAprilCsv);
  const std::string before = Statuses(fixture.home);
  int status = -1;
  platform::InjectFault(1, platform::error::kDiskFull, platform::FaultKind::Append);
  const std::string summary = RunImport(fixture, april, status);
  EXPECT_FALSE(platform::FaultPending());
  platform::InjectFault(0, 0);
  EXPECT_EQ(status, kExitCannotWrite);
  EXPECT_NE(summary.find("the disk is full writing DATA/STMTLOGSTMT"), std::string::npos) << summary;
  EXPECT_NE(summary.find("nothing was marked"), std::string::npos) << summary;
  EXPECT_EQ(Statuses(fixture.home), before);
}

TEST(StatementImport, MarksCertainMatchesOnceAcrossRepeatedAndOverlappingFiles) {
  OpenFixture fixture(false);
  const Records& r = fixture.records;
  const std::string april = fixture.Write("april.csv", kAprilCsv);
  int status = -1;
  const std::string summary = RunImport(fixture, april, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(summary.find("Matched: 6\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Amount differs: 1\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Not certain (not marked): 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Not found in the books: 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Presented before: 1\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Already imported: 0\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Marked presented (X): 6\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  line 13   30.04.24                  0.12            INTEREST"), std::string::npos)
      << summary;

  std::string statuses = Statuses(fixture.home);
  for (int record : {r.carriedCheque, r.cheque, r.lodgement, r.group, r.gas, r.water}) {
    EXPECT_EQ(StatusOf(statuses, record), 'X') << "record " << record;
  }
  // The group is marked on its "B" member only, as reconciliation marks it.
  EXPECT_EQ(StatusOf(statuses, r.group + 1), ' ');
  for (int record : {r.differs, r.cardOne, r.cardTwo, r.unshown}) {
    EXPECT_EQ(StatusOf(statuses, record), ' ') << "record " << record;
  }
  EXPECT_EQ(StatusOf(statuses, r.presented), 'Y');

  // The same file again: the six marked lines and the six left unmatched
  // are all remembered, nothing changes, and the summary says what the
  // lines left unmatched still are.
  const std::string again = RunImport(fixture, april, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(again.find("Matched: 0\nAmount differs: 0\nNot certain (not marked): 0\nNot found in the books: 0\n"
                       "Presented before: 0\nAlready imported: 12\n"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("  line 12   30.04.24       5.00                       BANK CHARGES\n"
                       "        seen before, still not found in the books\n"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("seen before, still an amount that differs"), std::string::npos) << again;
  EXPECT_NE(again.find("Marked presented (X): 0\n"), std::string::npos) << again;
  EXPECT_EQ(Statuses(fixture.home), statuses);
  // Each line is remembered once, however often it is imported.
  const std::string memory = testing::ReadFileBytes(fixture.home.File("DATA/STMTLOGSTMT"));
  EXPECT_EQ(std::count(memory.begin(), memory.end(), '\n'), 12) << memory;
  std::size_t seen = 0;
  for (std::size_t at = memory.find(" seen\n"); at != std::string::npos; at = memory.find(" seen\n", at + 1)) ++seen;
  EXPECT_EQ(seen, 6u) << memory;

  // A May statement that repeats the last days of April: a line of the
  // same amount and payee as an April one (the water bill again) must not
  // take another entry.  The book gets a May water bill first, posted
  // before the import.
  CompanyBook book;
  int companyRecord = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(fixture.home.path(), "STMT", book, companyRecord)));
  const int mayWater = PostEntry(book, 1, statement_fixture::Entry('P', "", 2500, 240418, "Water Co"));
  ASSERT_GT(mayWater, 0);
  // The bank charge the April import did not find is posted since: the
  // overlapping file finds and marks it.
  const int charge = PostEntry(book, 1, statement_fixture::Entry('P', "", 500, 240430, "Bank Charges"));
  ASSERT_GT(charge, 0);
  ASSERT_TRUE(testing::IsOk(WriteInstallation(fixture.home.path(), {book})));
  testing::PrepareCompany(1, "9");
  const std::string overlap = fixture.Write(
      "overlap.csv",
      "Date,Description,Reference,Amount\n"
      "17/04/2024,DD GAS BOARD,,-25.00\n"
      "17/04/2024,DD WATER CO,,-25.00\n"
      "30/04/2024,BANK CHARGES,,-5.00\n"
      "02/05/2024,CHEQUE,000105,-7.00\n");
  const std::string may = RunImport(fixture, overlap, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(may.find("Already imported: 2\n"), std::string::npos) << may;
  EXPECT_NE(may.find("Marked presented (X): 2\n"), std::string::npos) << may;
  statuses = Statuses(fixture.home);
  EXPECT_EQ(StatusOf(statuses, mayWater), ' ');
  EXPECT_EQ(StatusOf(statuses, r.differs), 'X');
  EXPECT_EQ(StatusOf(statuses, charge), 'X');

  // And once more: every line of it is marked now, none again.
  const std::string third = RunImport(fixture, overlap, status);
  EXPECT_NE(third.find("Already imported: 4\n"), std::string::npos) << third;
  EXPECT_NE(third.find("Marked presented (X): 0\n"), std::string::npos) << third;
  EXPECT_EQ(Statuses(fixture.home), statuses);
}

TEST(StatementImport, OfxLinesAreRememberedByIdDateAndAmount) {
  OpenFixture fixture(false);
  auto ofx = [](const std::string& transactions) {
    return "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n" + transactions +
           "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
  };
  int status = -1;
  const std::string first = RunImport(
      fixture, fixture.Write("a.ofx", ofx("<STMTTRN><DTPOSTED>20240405<TRNAMT>-58.75<FITID>7<CHECKNUM>101</STMTTRN>\n")),
      status);
  EXPECT_NE(first.find("Marked presented (X): 1\n"), std::string::npos) << first;
  // The bank uses id 7 again for another transaction: not taken for the
  // one imported before.
  const std::string second = RunImport(
      fixture,
      fixture.Write("b.ofx", ofx("<STMTTRN><DTPOSTED>20240405<TRNAMT>-58.75<FITID>7<CHECKNUM>101</STMTTRN>\n"
                                 "<STMTTRN><DTPOSTED>20240411<TRNAMT>117.50<FITID>7</STMTTRN>\n")),
      status);
  EXPECT_NE(second.find("Already imported: 1\n"), std::string::npos) << second;
  EXPECT_NE(second.find("Marked presented (X): 1\n"), std::string::npos) << second;
  EXPECT_EQ(StatusOf(Statuses(fixture.home), fixture.records.lodgement), 'X');
}

TEST(StatementImport, BadFileMarksNothing) {
  OpenFixture fixture(false);
  const std::string before = Statuses(fixture.home);
  int status = -1;
  const std::string file = fixture.Write(
      "bad.csv", std::string("Date,Description,Reference,Amount\n05/04/2024,CHEQUE,000101,-58.75\n") +
                     "06/04/2024,CHEQUE,000102,-20.005\n");
  const std::string message = RunImport(fixture, file, status);
  EXPECT_EQ(status, kExitBadStatement);
  EXPECT_EQ(message, "cashbook: " + file + ": line 3: the amount \"-20.005\" has more than two decimals\n");
  EXPECT_EQ(Statuses(fixture.home), before);

  const std::string wrongProfile = RunImport(fixture, fixture.Write("april.csv", kAprilCsv), status, "title-line");
  EXPECT_EQ(status, kExitBadStatement);
  EXPECT_EQ(Statuses(fixture.home), before);
  EXPECT_TRUE(testing::ReadFileBytes(fixture.home.File("DATA/STMTLOGSTMT")).empty());
}

// The command line as a bookkeeper types it, through the binary.
TEST(StatementImport, CommandLineExitStatus) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  testing::WriteFileBytes(home.File("bad.csv"), "not,a,statement\n");
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
  auto run = [&](const std::string& arguments) {
    const std::string command = binary + " --home " + home.path() + " " + arguments + " > " + home.File("out.txt") +
                                " 2> " + home.File("err.txt");
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 1"), 0) << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_NE(testing::ReadFileBytes(home.File("out.txt")).find("Matched: 6\n"), std::string::npos);
  EXPECT_EQ(run("--company 1 --import-statement bad.csv --account 1"), 65);
  EXPECT_NE(testing::ReadFileBytes(home.File("err.txt")).find("bad.csv: line 1: no column headed \"Date\""),
            std::string::npos)
      << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 3"), 64);
  EXPECT_EQ(run("--company 1 --import-statement april.csv"), 64);

  // A year end that was interrupted: nothing is marked until its backup is
  // restored.
  const std::string before = Statuses(home);
  std::string folder;
  std::string error;
  ASSERT_TRUE(testing::IsOk(BeginYearEnd(SharedCompanyFiles(), folder)));
  // A line that would be marked: the cheque of 7.00.
  testing::WriteFileBytes(home.File("may.csv"), "Date,Description,Reference,Amount\n02/05/2024,CHEQUE,000105,-7.00\n");
  EXPECT_EQ(run("--company 1 --import-statement may.csv --account 1"), 5);
  EXPECT_NE(testing::ReadFileBytes(home.File("err.txt")).find("cashbook --restore"), std::string::npos)
      << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_EQ(Statuses(home), before);
}

// The marks are flushed to the disk before the summary reports them.
TEST(StatementImport, AFlushThatFailsIsNotReportedAsSuccess) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  platform::InjectFault(1, platform::error::kDeviceIo, platform::FaultKind::SyncFile);
  std::ostringstream out;
  std::ostringstream err;
  const int status = ImportStatementCommand(home.File("april.csv"), 1, "", out, err);
  const bool met = !platform::FaultPending();
  platform::InjectFault(0, 0);
  platform::CloseAllFiles();
  EXPECT_TRUE(met);
  EXPECT_EQ(status, platform::kExitAborted);
  EXPECT_NE(err.str().find("the marks are not safely on the disk (cannot flush DATA/"), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("Matched:"), std::string::npos) << out.str();
}

// The lines not found, written for --post: the charge takes the nominal
// account of the last charge posted, the interest (a payee not known) an
// empty one that --post refuses until the bookkeeper fills it in; once
// posted the books are sound and a new import of the statement marks both.
TEST(StatementImport, UnmatchedLinesGoToAFileThatPostTakes) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  SetNominal(book, 3, "BNK", "EX", "Bank charges", 9);
  Posting earlier = statement_fixture::Entry('P', "", 400, 240402, "Bank Charges");
  earlier.nominalAccount = 3;
  earlier.vatCode = 9;
  PostEntry(book, 1, earlier);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
  auto run = [&](const std::string& arguments) {
    const std::string command = binary + " --home " + home.path() + " " + arguments + " > " + home.File("out.txt") +
                                " 2> " + home.File("err.txt");
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")) + testing::ReadFileBytes(home.File("err.txt")); };

  // A file that cannot be written: nothing is marked or remembered.
  const std::string unmarked = Statuses(home);
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out no/such/folder.csv"),
            kExitCannotWrite)
      << out();
  EXPECT_EQ(Statuses(home), unmarked);
  EXPECT_TRUE(testing::ReadFileBytes(home.File("DATA/STMTLOGSTMT")).empty());

  ASSERT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Lines not found written for --post to " + home.File("unmatched.csv") + ": 2\n"),
            std::string::npos)
      << out();
  const std::string unmatched = testing::ReadFileBytes(home.File("unmatched.csv"));
  EXPECT_EQ(unmatched,
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n"
            "30/04/2024,B1,P,BANK CHARGES,,,5.00,9,,BNK,,,,BANK CHARGES,last posting with the payee\n"
            "30/04/2024,B1,R,INTEREST,,,0.12,,,,,,,INTEREST,nothing: choose the nominal account\n");

  const std::string before = Statuses(home);
  EXPECT_EQ(run("--company 1 --post unmatched.csv"), 65);
  EXPECT_NE(out().find("unmatched.csv:3: "), std::string::npos) << out();
  EXPECT_EQ(Statuses(home), before);

  std::string filled = unmatched;
  // The nominal filled in, and Y in the rule column keeps a rule for it.
  filled.replace(filled.rfind("0.12,,,,,,,"), 11, "0.12,,,SAL,,,Y,");
  testing::WriteFileBytes(home.File("unmatched.csv"), filled);
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Statement rules kept: 1"), std::string::npos) << out();
  EXPECT_NE(testing::ReadFileBytes(home.File("DATA/RULESSTMT")).find("\nR | INTEREST* |  | SAL | "), std::string::npos)
      << testing::ReadFileBytes(home.File("DATA/RULESSTMT"));

  testing::WriteFileBytes(home.File("keys.txt"), "1{Enter}1Y{Screen}x{Esc}Y");
  EXPECT_EQ(run("--headless --keys keys.txt --screen-out screens.txt"), 0) << out();
  EXPECT_NE(testing::ReadFileBytes(home.File("screens.txt")).find("No errors were found - Press any key"),
            std::string::npos)
      << testing::ReadFileBytes(home.File("screens.txt"));

  ASSERT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Matched: 2\n"), std::string::npos) << out();
  // Six marked before; four seen before (amount differs, not certain, presented).
  EXPECT_NE(out().find("Already imported: 10\n"), std::string::npos) << out();
  EXPECT_NE(out().find("Not found in the books: 0\n"), std::string::npos) << out();
  EXPECT_EQ(testing::ReadFileBytes(home.File("unmatched.csv")),
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n");
}

// Descriptions and references that a spreadsheet would run as formulas:
// --unmatched-out writes them guarded, and --post takes them back as the
// bank wrote them (the payee its first 20 characters).
TEST(StatementImport, FormulaTextsGoThroughUnmatchedOutAndPostAsTheBankWroteThem) {
  struct Line {
    std::string description;
    std::string reference;
    const char* amount;
  };
  const Line lines[] = {
      {"=HYPERLINK(\"x\",\"y\")", "+1+1", "-3.00"},
      {"=cmd|' /C calc'!A0", "@SUM(A1)", "-4.00"},
      {"+1+1", "-2", "5.00"},
      {"-2", "=2", "-6.00"},
      {"@SUM(A1) and more than twenty", "'=3", "7.00"},
      {"'Allo 'Allo", "'x", "8.00"},
      {"TWO\nLINES", "R\t1", "9.00"},
  };
  std::string statement = "Date,Description,Reference,Amount\n";
  const auto quoted = [](const std::string& text) {
    std::string field = "\"";
    for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
  };
  for (const Line& line : lines) {
    statement += "21/04/2024," + quoted(line.description) + "," + quoted(line.reference) + "," + line.amount + "\n";
  }
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("formulas.csv"), statement);
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
  auto run = [&](const std::string& arguments) {
    const std::string command = binary + " --home " + home.path() + " " + arguments + " > " + home.File("out.txt") +
                                " 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")); };
  ASSERT_EQ(run("--company 1 --import-statement formulas.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  std::string unmatched = testing::ReadFileBytes(home.File("unmatched.csv"));
  for (const char* guarded : {"\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",'+1+1,", "'=cmd|' /C calc'!A0,'@SUM(A1),", "'+1+1,'-2,",
                              "'-2,'=2,", "'@SUM(A1) and more th,''=3,", "'Allo 'Allo,'x,"}) {
    EXPECT_NE(unmatched.find(guarded), std::string::npos) << guarded << "\n" << unmatched;
  }
  // Every line takes the purchases account, and is posted.
  for (std::size_t at = unmatched.find(".00,,,,,,,"); at != std::string::npos; at = unmatched.find(".00,,,,,,,", at)) {
    unmatched.replace(at, 10, ".00,,,PUR,,,,");
  }
  testing::WriteFileBytes(home.File("unmatched.csv"), unmatched);
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out() << unmatched;

  CompanyBook after;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "STMT", after, record)));
  for (const Line& line : lines) {
    SCOPED_TRACE(line.description);
    // A line break or tab of the bank's text, which no text field holds,
    // is a blank.
    const auto blanked = [](std::string text) {
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
      return text;
    };
    bool found = false;
    for (const TranRecord& entry : after.trans) {
      if (TrimRight(TextOf(entry.payee)) != TrimRight(blanked(line.description.substr(0, 20)))) continue;
      found = true;
      EXPECT_EQ(TrimRight(TextOf(entry.reference)), blanked(line.reference));
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace cashbook
